/*
 * Builds a stacked editor of three form pages (page setup, band, object) and fills the page
 * matching a TemplatePlace from the template in load. Every control change goes to applyPage,
 * applyBand or applyObject. Each copies the whole form of its page back into the matching template
 * entry and emits edited. While load fills the controls it sets loading_, so the change signals
 * raised by its setters return early instead of writing half-filled values back. currentBand and
 * currentObject resolve place_ against the template on every call, so an index out of range gives
 * null and the edit is dropped.
 */
#include "output/report/ui/property_editor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <array>

namespace output {
namespace {

// The enumerators are the stack indices used by insertWidget and setCurrentIndex, so their order
// must match the insertion order in the constructor.
enum EditorPage { PageEditor, BandEditor, ObjectEditor };

// Millimetre box with two decimals and half-millimetre steps. Keyboard tracking is off, so
// valueChanged fires once typing is finished: typing 150 applies 150 once, not 1, 15 and 150.
QDoubleSpinBox* lengthBox(QWidget* parent, const char* name, double min = 0.0, double max = 2000.0) {
    auto* box = new QDoubleSpinBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setRange(min, max);
    box->setDecimals(2);
    box->setSingleStep(0.5);
    box->setSuffix(QStringLiteral(" mm"));
    box->setKeyboardTracking(false);
    return box;
}

// An example for the text box's tooltip, from the sources this report really has.
QString fieldExample(const std::vector<const ReportDataSource*>& sources) {
    // Sources without fields are skipped. A first source named Orders with fields Id and Date
    // gives [Orders."Id"]; with no field anywhere, the generic placeholder is returned.
    for (const auto* source : sources)
        if (!source->fieldNames().isEmpty())
            return QStringLiteral("[%1.\"%2\"]").arg(source->userName(), source->fieldNames().front());
    return QStringLiteral("[source.\"field\"]");
}

} // namespace

PropertyEditor::PropertyEditor(ReportTemplate& design, const std::vector<const ReportDataSource*>& sources,
                               QWidget* parent, const ReportVariables& variables)
    : QStackedWidget(parent)
    , design_(design) {
    setObjectName(QStringLiteral("propertyEditor"));
    // Pages are inserted in ascending enumerator order, so each lands at the index its enumerator
    // names.
    insertWidget(PageEditor, buildPageEditor());
    insertWidget(BandEditor, buildBandEditor(sources));
    insertWidget(ObjectEditor, buildObjectEditor(sources, variables));
}

QWidget* PropertyEditor::buildPageEditor() {
    auto* w = new QWidget(this);
    auto* form = new QFormLayout(w);
    form->addRow(new QLabel(QStringLiteral("<b>Page</b>"), w));
    // Paper sides have a 10 mm minimum; margins below take 0 to 200 mm.
    pageWidth_ = lengthBox(w, "pageWidthBox", 10.0);
    pageHeight_ = lengthBox(w, "pageHeightBox", 10.0);
    landscape_ = new QCheckBox(QStringLiteral("Landscape"), w);
    landscape_->setObjectName(QStringLiteral("landscapeBox"));
    form->addRow(QStringLiteral("Paper width"), pageWidth_);
    form->addRow(QStringLiteral("Paper height"), pageHeight_);
    form->addRow(QString(), landscape_);
    // Parallel arrays. margins_[0..3] are left, top, right and bottom, the same order load and
    // applyPage use.
    const std::array names{"leftMarginBox", "topMarginBox", "rightMarginBox", "bottomMarginBox"};
    const std::array labels{"Left margin", "Top margin", "Right margin", "Bottom margin"};
    for (size_t i = 0; i < names.size(); ++i) {
        margins_[i] = lengthBox(w, names[i], 0.0, 200.0);
        form->addRow(QString::fromLatin1(labels[i]), margins_[i]);
        // Any single margin change rewrites the whole page setup through applyPage.
        connect(margins_[i], &QDoubleSpinBox::valueChanged, this, [this] { applyPage(); });
    }
    connect(pageWidth_, &QDoubleSpinBox::valueChanged, this, [this] { applyPage(); });
    connect(pageHeight_, &QDoubleSpinBox::valueChanged, this, [this] { applyPage(); });
    connect(landscape_, &QCheckBox::toggled, this, [this] { applyPage(); });
    return w;
}

QWidget* PropertyEditor::buildBandEditor(const std::vector<const ReportDataSource*>& sources) {
    auto* w = new QWidget(this);
    auto* form = new QFormLayout(w);
    form->addRow(new QLabel(QStringLiteral("<b>Band</b>"), w));
    bandName_ = new QLineEdit(w);
    bandName_->setObjectName(QStringLiteral("bandNameEdit"));
    bandHeight_ = lengthBox(w, "bandHeightBox");
    bandSource_ = new QComboBox(w);
    bandSource_->setObjectName(QStringLiteral("bandSourceBox"));
    // The empty first item means no data source. With sources A and B the list reads "", A, B, so
    // a band without a source selects index 0.
    bandSource_->addItem(QString());
    for (const auto* source : sources)
        bandSource_->addItem(source->userName());
    bandStretch_ = new QCheckBox(QStringLiteral("Grows with its content"), w);
    bandStretch_->setObjectName(QStringLiteral("bandStretchBox"));
    form->addRow(QStringLiteral("Name"), bandName_);
    form->addRow(QStringLiteral("Height"), bandHeight_);
    form->addRow(QStringLiteral("Data source"), bandSource_);
    form->addRow(QString(), bandStretch_);
    // textEdited fires only on user edits, not on setText in load. The other signals here also
    // fire during load and rely on loading_.
    connect(bandName_, &QLineEdit::textEdited, this, [this] { applyBand(); });
    connect(bandHeight_, &QDoubleSpinBox::valueChanged, this, [this] { applyBand(); });
    connect(bandSource_, &QComboBox::currentIndexChanged, this, [this] { applyBand(); });
    connect(bandStretch_, &QCheckBox::toggled, this, [this] { applyBand(); });
    return w;
}

QWidget* PropertyEditor::buildObjectEditor(const std::vector<const ReportDataSource*>& sources,
                                           const ReportVariables& variables) {
    // Each variable's key adds ", [key]". Variables x and y append ", [x], [y]" after
    // [TotalPages#] in the tooltip; with none, nothing is appended.
    QString variableNames;
    for (const auto& variable : variables)
        variableNames += QStringLiteral(", [%1]").arg(variable.first);
    auto* w = new QWidget(this);
    auto* form = new QFormLayout(w);
    form->addRow(new QLabel(QStringLiteral("<b>Object</b>"), w));
    name_ = new QLineEdit(w);
    name_->setObjectName(QStringLiteral("nameEdit"));
    // Left and top go down to -1000 mm; width and height start at 0.
    x_ = lengthBox(w, "xBox", -1000.0);
    y_ = lengthBox(w, "yBox", -1000.0);
    width_ = lengthBox(w, "widthBox");
    height_ = lengthBox(w, "heightBox");
    text_ = new QPlainTextEdit(w);
    text_->setObjectName(QStringLiteral("textEdit"));
    text_->setToolTip(QStringLiteral("Text with expressions in brackets: %1, [Date], [Time], [Page#], "
                                     "[TotalPages#]%2")
                          .arg(fieldExample(sources), variableNames));
    text_->setMaximumHeight(90);
    field_ = new QComboBox(w);
    field_->setObjectName(QStringLiteral("fieldBox"));
    // Editable, so a name not in the list can be typed. The list holds every source's fields in
    // source order, then the variable keys, with duplicates kept.
    field_->setEditable(true);
    for (const auto* source : sources)
        field_->addItems(source->fieldNames());
    for (const auto& variable : variables)
        field_->addItem(variable.first);
    fontFamily_ = new QFontComboBox(w);
    fontFamily_->setObjectName(QStringLiteral("fontFamilyBox"));
    fontFamily_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // Keeps the font box about twelve characters wide, whatever the family names' lengths.
    fontFamily_->setMinimumContentsLength(12);
    fontSize_ = new QDoubleSpinBox(w);
    fontSize_->setObjectName(QStringLiteral("fontSizeBox"));
    fontSize_->setRange(1.0, 400.0);
    fontSize_->setDecimals(2);
    fontSize_->setSuffix(QStringLiteral(" pt"));
    fontSize_->setKeyboardTracking(false);
    bold_ = new QCheckBox(QStringLiteral("Bold"), w);
    bold_->setObjectName(QStringLiteral("boldBox"));
    italic_ = new QCheckBox(QStringLiteral("Italic"), w);
    italic_->setObjectName(QStringLiteral("italicBox"));
    align_ = new QComboBox(w);
    align_->setObjectName(QStringLiteral("alignBox"));
    align_->addItem(QStringLiteral("Left"), int(Qt::AlignLeft));
    align_->addItem(QStringLiteral("Centre"), int(Qt::AlignHCenter));
    align_->addItem(QStringLiteral("Right"), int(Qt::AlignRight));
    align_->addItem(QStringLiteral("Justify"), int(Qt::AlignJustify));
    valign_ = new QComboBox(w);
    valign_->setObjectName(QStringLiteral("valignBox"));
    valign_->addItem(QStringLiteral("Top"), int(Qt::AlignTop));
    valign_->addItem(QStringLiteral("Centre"), int(Qt::AlignVCenter));
    valign_->addItem(QStringLiteral("Bottom"), int(Qt::AlignBottom));
    direction_ = new QComboBox(w);
    direction_->setObjectName(QStringLiteral("directionBox"));
    direction_->addItem(QStringLiteral("From the text"), int(TextDirection::Auto));
    direction_->addItem(QStringLiteral("Left to right"), int(TextDirection::LeftToRight));
    direction_->addItem(QStringLiteral("Right to left"), int(TextDirection::RightToLeft));
    wordWrap_ = new QCheckBox(QStringLiteral("Word wrap"), w);
    wordWrap_->setObjectName(QStringLiteral("wordWrapBox"));
    stretch_ = new QCheckBox(QStringLiteral("Grows with its text"), w);
    stretch_->setObjectName(QStringLiteral("stretchBox"));
    radius_ = lengthBox(w, "radiusBox", 0.0, 100.0);
    lineWidth_ = lengthBox(w, "lineWidthBox", 0.0, 20.0);
    // Frame line steps by 0.1 mm instead of the default 0.5.
    lineWidth_->setSingleStep(0.1);

    form->addRow(QStringLiteral("Name"), name_);
    form->addRow(QStringLiteral("Left"), x_);
    form->addRow(QStringLiteral("Top"), y_);
    form->addRow(QStringLiteral("Width"), width_);
    form->addRow(QStringLiteral("Height"), height_);
    form->addRow(QStringLiteral("Text"), text_);
    form->addRow(QStringLiteral("Field"), field_);
    form->addRow(QStringLiteral("Font"), fontFamily_);
    form->addRow(QStringLiteral("Size"), fontSize_);
    form->addRow(QString(), bold_);
    form->addRow(QString(), italic_);
    form->addRow(QStringLiteral("Alignment"), align_);
    form->addRow(QStringLiteral("Vertical"), valign_);
    form->addRow(QStringLiteral("Direction"), direction_);
    form->addRow(QString(), wordWrap_);
    form->addRow(QString(), stretch_);
    form->addRow(QStringLiteral("Frame corner"), radius_);
    form->addRow(QStringLiteral("Frame line"), lineWidth_);

    // One handler for all object controls except the font family. Each change rewrites every
    // object property from the form, not only the one changed.
    const auto apply = [this] { applyObject(); };
    connect(name_, &QLineEdit::textEdited, this, apply);
    for (auto* box : {x_, y_, width_, height_, fontSize_, radius_, lineWidth_})
        connect(box, &QDoubleSpinBox::valueChanged, this, apply);
    connect(text_, &QPlainTextEdit::textChanged, this, apply);
    // The field box is editable, so currentTextChanged fires on each typed character as well as on
    // a pick.
    connect(field_, &QComboBox::currentTextChanged, this, apply);
    // The family is taken only when the user picks one: a family missing here (Tahoma on Linux)
    // must not be replaced by the box's stand-in when some other property changes.
    connect(fontFamily_, &QFontComboBox::currentFontChanged, this, [this](const QFont& font) {
        // Frames have no font, so a family picked while a frame is shown is ignored, just as
        // during load.
        ReportObject* o = currentObject();
        if (loading_ || !o || o->kind == ObjectKind::Frame)
            return;
        // Only the family string is taken from the picked font; size, bold and italic stay with
        // their own boxes.
        o->font.family = font.family();
        emit edited();
    });
    for (auto* box : {bold_, italic_, wordWrap_, stretch_})
        connect(box, &QCheckBox::toggled, this, apply);
    for (auto* box : {align_, valign_, direction_})
        connect(box, &QComboBox::currentIndexChanged, this, apply);
    return w;
}

// A negative or past-the-end band index gives null, which makes load show the page editor.
Band* PropertyEditor::currentBand() {
    return place_.band >= 0 && place_.band < static_cast<int>(design_.bands.size())
               ? &design_.bands[static_cast<size_t>(place_.band)]
               : nullptr;
}

// Null when the band is missing or the object index is out of range; a place with a valid band and
// object -1 therefore selects the band.
ReportObject* PropertyEditor::currentObject() {
    Band* band = currentBand();
    return band && place_.object >= 0 && place_.object < static_cast<int>(band->objects.size())
               ? &band->objects[static_cast<size_t>(place_.object)]
               : nullptr;
}

// The checks decide the page shown: an object if the place resolves to one, else a band, else the
// page setup.
void PropertyEditor::load(TemplatePlace place) {
    place_ = place;
    loading_ = true;
    if (const ReportObject* o = currentObject()) {
        setCurrentIndex(ObjectEditor);
        name_->setText(o->name);
        x_->setValue(o->geometry.x());
        y_->setValue(o->geometry.y());
        width_->setValue(o->geometry.width());
        height_->setValue(o->geometry.height());
        const bool frame = o->kind == ObjectKind::Frame;
        text_->setPlainText(o->text);
        // Text is editable only for Text objects and the field only for RichText. The values are
        // still loaded for every kind.
        text_->setEnabled(o->kind == ObjectKind::Text);
        field_->setEditText(o->field);
        field_->setEnabled(o->kind == ObjectKind::RichText);
        // setEditText then writes the stored family name as the box's text, in case the font set
        // does not carry that family.
        fontFamily_->setCurrentFont(QFont(o->font.family));
        fontFamily_->setEditText(o->font.family);
        fontSize_->setValue(o->font.pointSize);
        bold_->setChecked(o->font.bold);
        italic_->setChecked(o->font.italic);
        // The stored alignment is split with the horizontal and vertical masks.
        // AlignHCenter|AlignBottom selects Centre and Bottom; a part not in the list (findData
        // gives -1) falls back to the first item.
        align_->setCurrentIndex(std::max(0, align_->findData(int(o->alignment & Qt::AlignHorizontal_Mask))));
        valign_->setCurrentIndex(std::max(0, valign_->findData(int(o->alignment & Qt::AlignVertical_Mask))));
        direction_->setCurrentIndex(std::max(0, direction_->findData(int(o->direction))));
        wordWrap_->setChecked(o->wordWrap);
        stretch_->setChecked(o->stretch);
        radius_->setValue(o->cornerRadius);
        lineWidth_->setValue(o->lineWidth);
        // Frames use corner and line width; every other kind uses the font and text layout
        // controls instead.
        for (QWidget* w : std::initializer_list<QWidget*>{fontFamily_, fontSize_, bold_, italic_, align_,
                                                          valign_, direction_, wordWrap_, stretch_})
            w->setEnabled(!frame);
        radius_->setEnabled(frame);
        lineWidth_->setEnabled(frame);
    } else if (const Band* b = currentBand()) {
        setCurrentIndex(BandEditor);
        bandName_->setText(b->name);
        bandHeight_->setValue(b->height);
        // A source the engine does not have is kept and shown as it is.
        if (bandSource_->findText(b->dataSource) < 0)
            bandSource_->addItem(b->dataSource);
        // After the add above findText always succeeds. An empty source matches the blank first
        // item.
        bandSource_->setCurrentIndex(bandSource_->findText(b->dataSource));
        // Only master data bands take a source; applyBand clears it for every other kind.
        bandSource_->setEnabled(b->kind == BandKind::MasterData);
        bandStretch_->setChecked(b->stretch);
    } else {
        setCurrentIndex(PageEditor);
        const PageSetup& p = design_.page;
        pageWidth_->setValue(p.width);
        pageHeight_->setValue(p.height);
        landscape_->setChecked(p.landscape);
        margins_[0]->setValue(p.leftMargin);
        margins_[1]->setValue(p.topMargin);
        margins_[2]->setValue(p.rightMargin);
        margins_[3]->setValue(p.bottomMargin);
    }
    // Cleared only after every setter, because their change signals run synchronously inside load.
    loading_ = false;
}

// No null check: the page setup always exists in the template.
void PropertyEditor::applyPage() {
    if (loading_)
        return;
    auto& p = design_.page;
    p.width = pageWidth_->value();
    p.height = pageHeight_->value();
    p.landscape = landscape_->isChecked();
    p.leftMargin = margins_[0]->value();
    p.topMargin = margins_[1]->value();
    p.rightMargin = margins_[2]->value();
    p.bottomMargin = margins_[3]->value();
    emit edited();
}

void PropertyEditor::applyBand() {
    Band* b = currentBand();
    if (loading_ || !b)
        return;
    b->name = bandName_->text();
    b->height = bandHeight_->value();
    // A band that is not master data always gets an empty source, whatever the box shows.
    b->dataSource = b->kind == BandKind::MasterData ? bandSource_->currentText() : QString();
    b->stretch = bandStretch_->isChecked();
    emit edited();
}

void PropertyEditor::applyObject() {
    ReportObject* o = currentObject();
    if (loading_ || !o)
        return;
    o->name = name_->text();
    // Geometry is rebuilt from all four boxes, so moving an object also rewrites its size from the
    // form.
    o->geometry = QRectF(x_->value(), y_->value(), width_->value(), height_->value());
    if (o->kind == ObjectKind::Text)
        o->text = text_->toPlainText();
    if (o->kind == ObjectKind::RichText)
        o->field = field_->currentText();
    // Frames keep their font and text settings untouched; other kinds keep their corner radius and
    // line width as they were.
    if (o->kind != ObjectKind::Frame) {
        o->font.pointSize = fontSize_->value();
        o->font.bold = bold_->isChecked();
        o->font.italic = italic_->isChecked();
        // The two combo data values are ORed, e.g. Right from align_ and Top from valign_ give
        // AlignRight|AlignTop.
        o->alignment = Qt::Alignment(align_->currentData().toInt() | valign_->currentData().toInt());
        o->direction = static_cast<TextDirection>(direction_->currentData().toInt());
        o->wordWrap = wordWrap_->isChecked();
        o->stretch = stretch_->isChecked();
    } else {
        o->cornerRadius = radius_->value();
        o->lineWidth = lineWidth_->value();
    }
    // edited is emitted after every write, even when the values equal what the template held
    // before.
    emit edited();
}

} // namespace output
