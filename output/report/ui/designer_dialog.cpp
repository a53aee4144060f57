#include "output/report/ui/designer_dialog.h"

#include "output/report/page_painter.h"
#include "output/report/ui/password_prompt.h"
#include "output/report/report_engine.h"
#include "output/report/report_error.h"
#include "output/report/report_layout.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontComboBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSettings>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <array>
#include <utility>

namespace output {
namespace {

constexpr std::array bandKindNames{
    std::pair{BandKind::ReportTitle, "Report title"}, std::pair{BandKind::PageHeader, "Page header"},
    std::pair{BandKind::MasterData, "Master data"}, std::pair{BandKind::PageFooter, "Page footer"}};
constexpr std::array objectKindNames{std::pair{ObjectKind::Text, "Text"},
                                     std::pair{ObjectKind::RichText, "Rich text"},
                                     std::pair{ObjectKind::Frame, "Frame"}};

template <class Table, class Value> QString nameOf(const Table& table, Value value) {
    for (const auto& [v, name] : table)
        if (v == value)
            return QString::fromLatin1(name);
    return {};
}

QSettings designerSettings() {
    return QSettings(QStringLiteral("Zelmora"), QStringLiteral("Zelmora AI"));
}
const auto settingsGroup = QStringLiteral("Report/Designer");

constexpr int bandRole = Qt::UserRole;
constexpr int objectRole = Qt::UserRole + 1;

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

// Each band is shown under a caption strip of this height (mm) that takes no room on printed pages.
constexpr double captionHeight = 4.5;

// Where each band starts on the design surface, in mm from the page's top edge.
std::vector<double> bandTops(const ReportTemplate& t) {
    std::vector<double> tops;
    double y = t.page.topMargin;
    for (const auto& band : t.bands) {
        y += captionHeight;
        tops.push_back(y);
        y += band.height;
    }
    return tops;
}

} // namespace

// The template as designed: bands stacked down one page, objects where they sit in their band,
// showing their expressions rather than values. A click selects what is under it.
class DesignSurface : public QWidget {
public:
    DesignSurface(const ReportTemplate& t, QWidget* parent)
        : QWidget(parent)
        , template_(t) {
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, QColor(150, 150, 150));
        setPalette(p);
    }
    std::function<void(int band, int object)> onSelect;

    void setZoom(double zoom) {
        zoom_ = zoom;
        relayout();
    }
    void setSelection(int band, int object) {
        band_ = band;
        object_ = object;
        update();
    }
    void relayout() {
        resize(qRound(template_.page.pageWidth() * ppm()) + 2 * gap,
               qRound(pageHeightMm() * ppm()) + 2 * gap);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double k = ppm();
        const QRectF page(gap, gap, template_.page.pageWidth() * k, pageHeightMm() * k);
        painter.fillRect(page, Qt::white);
        const auto& pg = template_.page;
        painter.setPen(QPen(QColor(180, 180, 180), 1, Qt::DotLine));
        painter.drawRect(QRectF(gap + pg.leftMargin * k, gap + pg.topMargin * k,
                                (pg.pageWidth() - pg.leftMargin - pg.rightMargin) * k,
                                (pageHeightMm() - pg.topMargin - pg.bottomMargin) * k));
        const auto tops = bandTops(template_);
        for (size_t b = 0; b < template_.bands.size(); ++b) {
            const Band& band = template_.bands[b];
            const QRectF bandRect(gap + pg.leftMargin * k, gap + tops[b] * k,
                                  (pg.pageWidth() - pg.leftMargin - pg.rightMargin) * k, band.height * k);
            painter.fillRect(bandRect, static_cast<int>(b) == band_ && object_ < 0 ? QColor(220, 232, 255)
                                                                                   : QColor(248, 248, 248));
            painter.setPen(QPen(QColor(120, 140, 200), 1, Qt::DashLine));
            painter.drawLine(bandRect.bottomLeft(), bandRect.bottomRight());
            const QRectF caption(bandRect.left(), bandRect.top() - captionHeight * k, bandRect.width(),
                                 captionHeight * k);
            painter.fillRect(caption, QColor(214, 224, 245));
            QFont label = font();
            label.setPixelSize(std::max(8, qRound(captionHeight * k * 0.6)));
            painter.setFont(label);
            painter.setPen(QColor(50, 70, 130));
            painter.drawText(caption.adjusted(4, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter,
                             QStringLiteral("%1: %2%3")
                                 .arg(band.name, nameOf(bandKindNames, band.kind),
                                      band.dataSource.isEmpty()
                                          ? QString()
                                          : QStringLiteral(" (%1)").arg(band.dataSource)));
            for (size_t o = 0; o < band.objects.size(); ++o) {
                const ReportObject& obj = band.objects[o];
                const QRectF r(bandRect.left() + obj.geometry.x() * k, bandRect.top() + obj.geometry.y() * k,
                               obj.geometry.width() * k, obj.geometry.height() * k);
                if (obj.kind == ObjectKind::Frame) {
                    painter.setPen(QPen(Qt::black, std::max(1.0, obj.lineWidth * k)));
                    painter.setBrush(Qt::NoBrush);
                    painter.drawRoundedRect(r, obj.cornerRadius * k, obj.cornerRadius * k);
                } else {
                    painter.setPen(Qt::black);
                    painter.setFont(fontFor(obj.font, k * 25.4));
                    QTextOption option(obj.alignment);
                    option.setWrapMode(obj.wordWrap ? QTextOption::WordWrap : QTextOption::NoWrap);
                    if (obj.direction != TextDirection::Auto)
                        option.setTextDirection(
                            obj.direction == TextDirection::RightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
                    const QString shown =
                        obj.kind == ObjectKind::RichText ? QStringLiteral("[%1]").arg(obj.field) : obj.text;
                    painter.save();
                    painter.setClipRect(r);
                    painter.drawText(r, shown, option);
                    painter.restore();
                    painter.setPen(QPen(QColor(200, 200, 200), 1, Qt::DotLine));
                    painter.drawRect(r);
                }
                if (static_cast<int>(b) == band_ && static_cast<int>(o) == object_) {
                    painter.setPen(QPen(QColor(0, 100, 230), 2));
                    painter.setBrush(Qt::NoBrush);
                    painter.drawRect(r.adjusted(-1, -1, 1, 1));
                }
            }
        }
    }

    void mousePressEvent(QMouseEvent* event) override {
        const double k = ppm();
        const QPointF mm((event->position().x() - gap) / k - template_.page.leftMargin,
                         (event->position().y() - gap) / k);
        const auto tops = bandTops(template_);
        for (size_t b = 0; b < template_.bands.size(); ++b) {
            const Band& band = template_.bands[b];
            // A click on a band's caption selects the band.
            if (mm.y() < tops[b] - captionHeight || mm.y() >= tops[b] + band.height)
                continue;
            const QPointF inBand(mm.x(), mm.y() - tops[b]);
            // The last drawn is on top: look from the end.
            for (size_t o = band.objects.size(); o-- > 0;) {
                if (band.objects[o].geometry.contains(inBand)) {
                    onSelect(static_cast<int>(b), static_cast<int>(o));
                    return;
                }
            }
            onSelect(static_cast<int>(b), -1);
            return;
        }
        onSelect(-1, -1);
    }

private:
    static constexpr int gap = 16;
    [[nodiscard]] double ppm() const { return logicalDpiX() / 25.4 * zoom_; }
    double zoom_ = 1.0;
    [[nodiscard]] double pageHeightMm() const {
        double bands = template_.page.topMargin + template_.page.bottomMargin;
        for (const auto& b : template_.bands)
            bands += b.height + captionHeight;
        return std::max(template_.page.pageHeight(), bands);
    }

    const ReportTemplate& template_;
    int band_ = -1;
    int object_ = -1;
};

// The live preview: the pages laid out from the template being edited, stacked at a fixed scale.
class PreviewSurface : public QWidget {
public:
    PreviewSurface(const ReportPages& pages, QWidget* parent)
        : QWidget(parent)
        , pages_(pages) {
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, QColor(128, 128, 128));
        setPalette(p);
    }
    void setZoom(double zoom) {
        zoom_ = zoom;
        relayout();
    }
    void relayout() {
        int w = 0;
        int h = gap;
        for (const auto& page : pages_.pages) {
            w = std::max(w, qRound(page.size.width() * ppm()));
            h += qRound(page.size.height() * ppm()) + gap;
        }
        resize(w + 2 * gap, std::max(h, 2 * gap));
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        int y = gap;
        for (const auto& page : pages_.pages) {
            const QRect r(gap, y, qRound(page.size.width() * ppm()), qRound(page.size.height() * ppm()));
            y = r.bottom() + 1 + gap;
            if (!r.intersects(event->rect()))
                continue;
            painter.fillRect(r, Qt::white);
            painter.save();
            painter.translate(r.topLeft());
            paintPage(painter, page, ppm());
            painter.restore();
        }
    }

private:
    static constexpr int gap = 12;
    [[nodiscard]] double ppm() const { return logicalDpiX() / 25.4 * zoom_; }
    double zoom_ = 1.0;
    const ReportPages& pages_;
};

FontSpec DesignerDialog::defaultFont() {
    FontSpec f;
    f.family = QStringLiteral("Arial");
    f.pointSize = 13.0 * 72.0 / 96.0; // 13 px on a 96 dpi screen
    return f;
}

DesignerDialog::DesignerDialog(ReportEngine& engine, QWidget* parent)
    : QDialog(parent)
    , engine_(engine)
    , design_(engine.reportTemplate())
    , fileNamePrompt_([](QWidget* p, const QString& suggested) {
        return QFileDialog::getSaveFileName(p, QStringLiteral("Save report template"), suggested,
                                            QStringLiteral("Report templates (*.fr3)"));
    })
    , newPasswordPrompt_(&askNewTemplatePassword)
    , unsavedPrompt_([](QWidget* p) {
        const auto answer = QMessageBox::question(
            p, QStringLiteral("Designer"), QStringLiteral("Save the changes to the report template?"),
            QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
        return answer == QMessageBox::Save      ? UnsavedChoice::Save
               : answer == QMessageBox::Discard ? UnsavedChoice::Discard
                                                : UnsavedChoice::Cancel;
    }) {
    setObjectName(QStringLiteral("reportDesigner"));
    setModal(true);
    buildUi();
    auto settings = designerSettings();
    resize(settings.value(settingsGroup + QStringLiteral("/size"), QSize(1200, 800)).toSize());
    const int zoom = settings.value(settingsGroup + QStringLiteral("/zoom"), 75).toInt();
    zoom_->setCurrentIndex(std::max(0, zoom_->findData(zoom)));
    const double z = zoom_->currentData().toInt() / 100.0;
    surface_->setZoom(z);
    previewView_->setZoom(z);
    rebuildTree();
    relayout();
    select(design_.bands.empty() ? -1 : 0,
           design_.bands.empty() || design_.bands[0].objects.empty() ? -1 : 0);
    updateTitle();
}

DesignerDialog::~DesignerDialog() = default;

void DesignerDialog::buildUi() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("designerToolBar"));
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    layout->addWidget(bar);
    const auto add = [&](const QString& name, const QString& text, QStyle::StandardPixmap pixmap, auto slot) {
        QAction* a = bar->addAction(style()->standardIcon(pixmap), text);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    add(QStringLiteral("newAction"), QStringLiteral("New"), QStyle::SP_FileIcon, [this] { newTemplate(); });
    add(QStringLiteral("saveAction"), QStringLiteral("Save"), QStyle::SP_DialogSaveButton, [this] {
        save();
    })->setShortcut(QKeySequence::Save);
    add(QStringLiteral("saveAsAction"), QStringLiteral("Save as..."), QStyle::SP_DialogSaveButton,
        [this] { saveAs(); });
    add(QStringLiteral("saveEncryptedAction"), QStringLiteral("Save encrypted..."),
        QStyle::SP_DialogSaveButton, [this] { saveEncrypted(); });
    bar->addSeparator();

    auto* bandMenu = new QMenu(this);
    for (const auto& [kind, text] : bandKindNames) {
        const BandKind k = kind;
        connect(bandMenu->addAction(QString::fromLatin1(text)), &QAction::triggered, this,
                [this, k] { addBand(k); });
    }
    auto* objectMenu = new QMenu(this);
    for (const auto& [kind, text] : objectKindNames) {
        const ObjectKind k = kind;
        connect(objectMenu->addAction(QString::fromLatin1(text)), &QAction::triggered, this,
                [this, k] { addObject(k); });
    }
    for (const auto& [menu, text] : {std::pair{bandMenu, "Add band"}, std::pair{objectMenu, "Add object"}}) {
        auto* button = new QToolButton(bar);
        button->setText(QString::fromLatin1(text));
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setPopupMode(QToolButton::InstantPopup);
        button->setMenu(menu);
        bar->addWidget(button);
    }
    add(QStringLiteral("deleteAction"), QStringLiteral("Delete"), QStyle::SP_TrashIcon, [this] {
        removeSelected();
    })->setShortcut(QKeySequence::Delete);
    bar->addSeparator();
    zoom_ = new QComboBox(bar);
    zoom_->setObjectName(QStringLiteral("zoomBox"));
    for (const int step : {50, 75, 100, 125, 150, 200})
        zoom_->addItem(QStringLiteral("%1 %").arg(step), step);
    bar->addWidget(zoom_);
    bar->addSeparator();
    add(QStringLiteral("closeAction"), QStringLiteral("Close"), QStyle::SP_DialogCloseButton,
        [this] { reject(); });

    auto* splitter = new QSplitter(this);
    tree_ = new QTreeWidget(splitter);
    tree_->setObjectName(QStringLiteral("designTree"));
    tree_->setHeaderHidden(true);
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (!item || loading_)
            return;
        select(item->data(0, bandRole).toInt(), item->data(0, objectRole).toInt());
    });

    tabs_ = new QTabWidget(splitter);
    tabs_->setObjectName(QStringLiteral("designerTabs"));
    auto* designScroll = new QScrollArea(tabs_);
    designScroll->setBackgroundRole(QPalette::Dark);
    surface_ = new DesignSurface(design_, designScroll);
    surface_->setObjectName(QStringLiteral("designSurface"));
    surface_->onSelect = [this](int band, int object) { select(band, object); };
    designScroll->setWidget(surface_);
    tabs_->addTab(designScroll, QStringLiteral("Design"));
    auto* previewScroll = new QScrollArea(tabs_);
    previewScroll->setBackgroundRole(QPalette::Dark);
    previewView_ = new PreviewSurface(preview_, previewScroll);
    previewView_->setObjectName(QStringLiteral("designPreview"));
    previewScroll->setWidget(previewView_);
    tabs_->addTab(previewScroll, QStringLiteral("Preview"));

    auto* editorScroll = new QScrollArea(splitter);
    editorScroll->setWidgetResizable(true);
    editors_ = new QStackedWidget(editorScroll);
    editors_->setObjectName(QStringLiteral("propertyEditor"));
    editors_->addWidget(buildPageEditor());
    editors_->addWidget(buildBandEditor());
    editors_->addWidget(buildObjectEditor());
    editorScroll->setWidget(editors_);

    splitter->addWidget(tree_);
    splitter->addWidget(tabs_);
    splitter->addWidget(editorScroll);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({200, 660, 340});
    layout->addWidget(splitter, 1);

    connect(zoom_, &QComboBox::currentIndexChanged, this, [this] {
        const double zoom = zoom_->currentData().toInt() / 100.0;
        surface_->setZoom(zoom);
        previewView_->setZoom(zoom);
    });
}

QWidget* DesignerDialog::buildPageEditor() {
    auto* w = new QWidget(editors_);
    auto* form = new QFormLayout(w);
    form->addRow(new QLabel(QStringLiteral("<b>Page</b>"), w));
    pageWidth_ = lengthBox(w, "pageWidthBox", 10.0);
    pageHeight_ = lengthBox(w, "pageHeightBox", 10.0);
    landscape_ = new QCheckBox(QStringLiteral("Landscape"), w);
    landscape_->setObjectName(QStringLiteral("landscapeBox"));
    form->addRow(QStringLiteral("Paper width"), pageWidth_);
    form->addRow(QStringLiteral("Paper height"), pageHeight_);
    form->addRow(QString(), landscape_);
    const std::array names{"leftMarginBox", "topMarginBox", "rightMarginBox", "bottomMarginBox"};
    const std::array labels{"Left margin", "Top margin", "Right margin", "Bottom margin"};
    for (size_t i = 0; i < names.size(); ++i) {
        margins_[i] = lengthBox(w, names[i], 0.0, 200.0);
        form->addRow(QString::fromLatin1(labels[i]), margins_[i]);
        connect(margins_[i], &QDoubleSpinBox::valueChanged, this, [this] { applyPage(); });
    }
    connect(pageWidth_, &QDoubleSpinBox::valueChanged, this, [this] { applyPage(); });
    connect(pageHeight_, &QDoubleSpinBox::valueChanged, this, [this] { applyPage(); });
    connect(landscape_, &QCheckBox::toggled, this, [this] { applyPage(); });
    return w;
}

QWidget* DesignerDialog::buildBandEditor() {
    auto* w = new QWidget(editors_);
    auto* form = new QFormLayout(w);
    form->addRow(new QLabel(QStringLiteral("<b>Band</b>"), w));
    bandName_ = new QLineEdit(w);
    bandName_->setObjectName(QStringLiteral("bandNameEdit"));
    bandHeight_ = lengthBox(w, "bandHeightBox");
    bandSource_ = new QComboBox(w);
    bandSource_->setObjectName(QStringLiteral("bandSourceBox"));
    bandSource_->addItem(QString());
    for (const auto* source : engine_.dataSources())
        bandSource_->addItem(source->userName());
    bandStretch_ = new QCheckBox(QStringLiteral("Grows with its content"), w);
    bandStretch_->setObjectName(QStringLiteral("bandStretchBox"));
    form->addRow(QStringLiteral("Name"), bandName_);
    form->addRow(QStringLiteral("Height"), bandHeight_);
    form->addRow(QStringLiteral("Data source"), bandSource_);
    form->addRow(QString(), bandStretch_);
    connect(bandName_, &QLineEdit::textEdited, this, [this] { applyBand(); });
    connect(bandHeight_, &QDoubleSpinBox::valueChanged, this, [this] { applyBand(); });
    connect(bandSource_, &QComboBox::currentIndexChanged, this, [this] { applyBand(); });
    connect(bandStretch_, &QCheckBox::toggled, this, [this] { applyBand(); });
    return w;
}

QWidget* DesignerDialog::buildObjectEditor() {
    auto* w = new QWidget(editors_);
    auto* form = new QFormLayout(w);
    form->addRow(new QLabel(QStringLiteral("<b>Object</b>"), w));
    name_ = new QLineEdit(w);
    name_->setObjectName(QStringLiteral("nameEdit"));
    x_ = lengthBox(w, "xBox", -1000.0);
    y_ = lengthBox(w, "yBox", -1000.0);
    width_ = lengthBox(w, "widthBox");
    height_ = lengthBox(w, "heightBox");
    text_ = new QPlainTextEdit(w);
    text_->setObjectName(QStringLiteral("textEdit"));
    text_->setToolTip(QStringLiteral("Text with expressions in brackets: [frxtriage.\"caseno\"], [Date], "
                                     "[Time], [Page#], [TotalPages#]"));
    text_->setMaximumHeight(90);
    field_ = new QComboBox(w);
    field_->setObjectName(QStringLiteral("fieldBox"));
    field_->setEditable(true);
    for (const auto* source : engine_.dataSources())
        field_->addItems(source->fieldNames());
    fontFamily_ = new QFontComboBox(w);
    fontFamily_->setObjectName(QStringLiteral("fontFamilyBox"));
    fontFamily_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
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
    lineWidth_->setDecimals(2);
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

    const auto apply = [this] { applyObject(); };
    connect(name_, &QLineEdit::textEdited, this, apply);
    for (auto* box : {x_, y_, width_, height_, fontSize_, radius_, lineWidth_})
        connect(box, &QDoubleSpinBox::valueChanged, this, apply);
    connect(text_, &QPlainTextEdit::textChanged, this, apply);
    connect(field_, &QComboBox::currentTextChanged, this, apply);
    // The family is taken only when the user picks one: a family missing here (Tahoma on Linux)
    // must not be replaced by the box's stand-in when some other property changes.
    connect(fontFamily_, &QFontComboBox::currentFontChanged, this, [this](const QFont& font) {
        ReportObject* o = currentObject();
        if (loading_ || !o || o->kind == ObjectKind::Frame)
            return;
        o->font.family = font.family();
        changed();
    });
    for (auto* box : {bold_, italic_, wordWrap_, stretch_})
        connect(box, &QCheckBox::toggled, this, apply);
    for (auto* box : {align_, valign_, direction_})
        connect(box, &QComboBox::currentIndexChanged, this, apply);
    return w;
}

Band* DesignerDialog::currentBand() {
    return band_ >= 0 && band_ < static_cast<int>(design_.bands.size())
               ? &design_.bands[static_cast<size_t>(band_)]
               : nullptr;
}

ReportObject* DesignerDialog::currentObject() {
    Band* band = currentBand();
    return band && object_ >= 0 && object_ < static_cast<int>(band->objects.size())
               ? &band->objects[static_cast<size_t>(object_)]
               : nullptr;
}

void DesignerDialog::rebuildTree() {
    loading_ = true;
    tree_->clear();
    auto* page = new QTreeWidgetItem(tree_, {QStringLiteral("Page")});
    page->setData(0, bandRole, -1);
    page->setData(0, objectRole, -1);
    for (size_t b = 0; b < design_.bands.size(); ++b) {
        const Band& band = design_.bands[b];
        auto* bandItem = new QTreeWidgetItem(
            page, {QStringLiteral("%1 (%2)").arg(band.name, nameOf(bandKindNames, band.kind))});
        bandItem->setData(0, bandRole, static_cast<int>(b));
        bandItem->setData(0, objectRole, -1);
        for (size_t o = 0; o < band.objects.size(); ++o) {
            const ReportObject& obj = band.objects[o];
            auto* item = new QTreeWidgetItem(
                bandItem, {QStringLiteral("%1 (%2)").arg(obj.name, nameOf(objectKindNames, obj.kind))});
            item->setData(0, bandRole, static_cast<int>(b));
            item->setData(0, objectRole, static_cast<int>(o));
        }
    }
    tree_->expandAll();
    loading_ = false;
}

void DesignerDialog::select(int band, int object) {
    band_ = band >= 0 && band < static_cast<int>(design_.bands.size()) ? band : -1;
    object_ = currentBand() && object >= 0 &&
                      object < static_cast<int>(design_.bands[static_cast<size_t>(band_)].objects.size())
                  ? object
                  : -1;
    loading_ = true;
    for (QTreeWidgetItemIterator it(tree_); *it; ++it) {
        if ((*it)->data(0, bandRole).toInt() == band_ && (*it)->data(0, objectRole).toInt() == object_) {
            tree_->setCurrentItem(*it);
            break;
        }
    }
    loading_ = false;
    surface_->setSelection(band_, object_);
    loadEditor();
}

void DesignerDialog::loadEditor() {
    loading_ = true;
    if (ReportObject* o = currentObject()) {
        editors_->setCurrentIndex(2);
        name_->setText(o->name);
        x_->setValue(o->geometry.x());
        y_->setValue(o->geometry.y());
        width_->setValue(o->geometry.width());
        height_->setValue(o->geometry.height());
        const bool frame = o->kind == ObjectKind::Frame;
        text_->setPlainText(o->text);
        text_->setEnabled(o->kind == ObjectKind::Text);
        field_->setEditText(o->field);
        field_->setEnabled(o->kind == ObjectKind::RichText);
        fontFamily_->setCurrentFont(QFont(o->font.family));
        fontFamily_->setEditText(o->font.family);
        fontSize_->setValue(o->font.pointSize);
        bold_->setChecked(o->font.bold);
        italic_->setChecked(o->font.italic);
        align_->setCurrentIndex(std::max(0, align_->findData(int(o->alignment & Qt::AlignHorizontal_Mask))));
        valign_->setCurrentIndex(std::max(0, valign_->findData(int(o->alignment & Qt::AlignVertical_Mask))));
        direction_->setCurrentIndex(std::max(0, direction_->findData(int(o->direction))));
        wordWrap_->setChecked(o->wordWrap);
        stretch_->setChecked(o->stretch);
        radius_->setValue(o->cornerRadius);
        lineWidth_->setValue(o->lineWidth);
        for (QWidget* wdg : std::initializer_list<QWidget*>{fontFamily_, fontSize_, bold_, italic_, align_,
                                                            valign_, direction_, wordWrap_, stretch_})
            wdg->setEnabled(!frame);
        radius_->setEnabled(frame);
        lineWidth_->setEnabled(frame);
    } else if (Band* b = currentBand()) {
        editors_->setCurrentIndex(1);
        bandName_->setText(b->name);
        bandHeight_->setValue(b->height);
        if (bandSource_->findText(b->dataSource) < 0)
            bandSource_->addItem(b->dataSource);
        bandSource_->setCurrentIndex(bandSource_->findText(b->dataSource));
        bandSource_->setEnabled(b->kind == BandKind::MasterData);
        bandStretch_->setChecked(b->stretch);
    } else {
        editors_->setCurrentIndex(0);
        pageWidth_->setValue(design_.page.width);
        pageHeight_->setValue(design_.page.height);
        landscape_->setChecked(design_.page.landscape);
        margins_[0]->setValue(design_.page.leftMargin);
        margins_[1]->setValue(design_.page.topMargin);
        margins_[2]->setValue(design_.page.rightMargin);
        margins_[3]->setValue(design_.page.bottomMargin);
    }
    loading_ = false;
}

void DesignerDialog::applyPage() {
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
    changed();
}

void DesignerDialog::applyBand() {
    Band* b = currentBand();
    if (loading_ || !b)
        return;
    const bool renamed = b->name != bandName_->text();
    b->name = bandName_->text();
    b->height = bandHeight_->value();
    b->dataSource = b->kind == BandKind::MasterData ? bandSource_->currentText() : QString();
    b->stretch = bandStretch_->isChecked();
    if (renamed)
        tree_->currentItem()->setText(0,
                                      QStringLiteral("%1 (%2)").arg(b->name, nameOf(bandKindNames, b->kind)));
    changed();
}

void DesignerDialog::applyObject() {
    ReportObject* o = currentObject();
    if (loading_ || !o)
        return;
    const bool renamed = o->name != name_->text();
    o->name = name_->text();
    o->geometry = QRectF(x_->value(), y_->value(), width_->value(), height_->value());
    if (o->kind == ObjectKind::Text)
        o->text = text_->toPlainText();
    if (o->kind == ObjectKind::RichText)
        o->field = field_->currentText();
    if (o->kind != ObjectKind::Frame) {
        o->font.pointSize = fontSize_->value();
        o->font.bold = bold_->isChecked();
        o->font.italic = italic_->isChecked();
        o->alignment = Qt::Alignment(align_->currentData().toInt() | valign_->currentData().toInt());
        o->direction = static_cast<TextDirection>(direction_->currentData().toInt());
        o->wordWrap = wordWrap_->isChecked();
        o->stretch = stretch_->isChecked();
    } else {
        o->cornerRadius = radius_->value();
        o->lineWidth = lineWidth_->value();
    }
    if (renamed)
        tree_->currentItem()->setText(
            0, QStringLiteral("%1 (%2)").arg(o->name, nameOf(objectKindNames, o->kind)));
    changed();
}

void DesignerDialog::changed() {
    modified_ = true;
    relayout();
    updateTitle();
}

void DesignerDialog::relayout() {
    preview_ = layoutReport(design_, engine_.dataSources(), QDateTime::currentDateTime());
    surface_->relayout();
    previewView_->relayout();
}

void DesignerDialog::updateTitle() {
    const QString file = engine_.fileName().isEmpty() ? QStringLiteral("untitled.fr3")
                                                      : QFileInfo(engine_.fileName()).fileName();
    setWindowTitle(QStringLiteral("Designer - %1%2").arg(file, modified_ ? QStringLiteral(" *") : QString()));
}

void DesignerDialog::newTemplate() {
    ReportTemplate t = emptyTemplate(); // A4 portrait, 10 mm margins
    Band data;
    data.kind = BandKind::MasterData;
    data.name = QStringLiteral("MasterData1");
    data.height = 10.0;
    data.dataSource = engine_.dataSources().empty() ? QString() : engine_.dataSources().front()->userName();
    t.bands.push_back(std::move(data));
    design_ = std::move(t);
    rebuildTree();
    select(0);
    changed();
}

void DesignerDialog::addBand(BandKind kind) {
    Band band;
    band.kind = kind;
    band.height = kind == BandKind::MasterData ? 10.0 : 8.0;
    int n = 1;
    const QString base = nameOf(bandKindNames, kind).remove(QLatin1Char(' '));
    const auto taken = [this](const QString& name) {
        return std::any_of(design_.bands.begin(), design_.bands.end(),
                           [&](const Band& b) { return b.name == name; });
    };
    while (taken(base + QString::number(n)))
        ++n;
    band.name = base + QString::number(n);
    if (kind == BandKind::MasterData && !engine_.dataSources().empty())
        band.dataSource = engine_.dataSources().front()->userName();
    // Bands keep the order they print in: title, header, data, footer.
    const auto at = std::find_if(design_.bands.begin(), design_.bands.end(), [kind](const Band& b) {
        return static_cast<int>(b.kind) > static_cast<int>(kind);
    });
    const auto index = static_cast<int>(at - design_.bands.begin());
    design_.bands.insert(at, std::move(band));
    rebuildTree();
    select(index);
    changed();
}

void DesignerDialog::addObject(ObjectKind kind) {
    if (!currentBand()) {
        const auto data = std::find_if(design_.bands.begin(), design_.bands.end(),
                                       [](const Band& b) { return b.kind == BandKind::MasterData; });
        if (data == design_.bands.end())
            return;
        band_ = static_cast<int>(data - design_.bands.begin());
    }
    Band& band = *currentBand();
    ReportObject o;
    o.kind = kind;
    o.font = defaultFont();
    o.geometry = QRectF(0.0, 0.0, kind == ObjectKind::Frame ? 40.0 : 60.0, std::min(band.height, 6.0));
    if (kind == ObjectKind::RichText)
        o.field = QStringLiteral("result");
    if (kind == ObjectKind::Text)
        o.text = QStringLiteral("Text");
    int n = 1;
    const QString base = kind == ObjectKind::Frame      ? QStringLiteral("Shape")
                         : kind == ObjectKind::RichText ? QStringLiteral("Rich")
                                                        : QStringLiteral("Memo");
    const auto taken = [this](const QString& name) {
        for (const auto& b : design_.bands)
            for (const auto& obj : b.objects)
                if (obj.name == name)
                    return true;
        return false;
    };
    while (taken(base + QString::number(n)))
        ++n;
    o.name = base + QString::number(n);
    band.objects.push_back(std::move(o));
    const int b = band_;
    rebuildTree();
    select(b, static_cast<int>(band.objects.size()) - 1);
    changed();
}

void DesignerDialog::removeSelected() {
    Band* band = currentBand();
    if (!band)
        return;
    int b = band_;
    if (currentObject()) {
        band->objects.erase(band->objects.begin() + object_);
    } else {
        design_.bands.erase(design_.bands.begin() + band_);
        b = -1;
    }
    rebuildTree();
    select(b);
    changed();
}

bool DesignerDialog::saveTo(const QString& path) {
    const ReportTemplate before = engine_.reportTemplate();
    engine_.setReportTemplate(design_);
    try {
        engine_.saveToFile(path);
    } catch (const ReportError& e) {
        engine_.setReportTemplate(before);
        QMessageBox::warning(this, QStringLiteral("Save report template"), QString::fromUtf8(e.what()));
        return false;
    }
    modified_ = false;
    updateTitle();
    emit saved(path);
    return true;
}

bool DesignerDialog::saveEncryptedTo(const QString& path, const TemplatePassword& password) {
    const ReportTemplate before = engine_.reportTemplate();
    engine_.setReportTemplate(design_);
    try {
        engine_.saveEncryptedToFile(path, password, kdfLimits_);
    } catch (const ReportError& e) {
        engine_.setReportTemplate(before);
        QMessageBox::warning(this, QStringLiteral("Save report template"), QString::fromUtf8(e.what()));
        return false;
    }
    modified_ = false;
    updateTitle();
    emit saved(path);
    return true;
}

bool DesignerDialog::save() {
    if (engine_.fileName().isEmpty())
        return saveAs();
    if (!engine_.fileEncrypted())
        return saveTo(engine_.fileName());
    // The file was sealed: it stays sealed. The password was never kept, so it is asked again.
    const auto password = newPasswordPrompt_(this);
    return password && saveEncryptedTo(engine_.fileName(), *password);
}

namespace {

QString withSuffix(QString path) {
    if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".fr3");
    return path;
}

} // namespace

bool DesignerDialog::saveAs() {
    const QString suggested =
        engine_.fileName().isEmpty() ? QStringLiteral("result.fr3") : engine_.fileName();
    const QString path = withSuffix(fileNamePrompt_(this, suggested));
    if (path.isEmpty())
        return false;
    if (!engine_.fileEncrypted())
        return saveTo(path);
    const auto password = newPasswordPrompt_(this);
    return password && saveEncryptedTo(path, *password);
}

bool DesignerDialog::saveEncrypted() {
    const QString suggested =
        engine_.fileName().isEmpty() ? QStringLiteral("result.fr3") : engine_.fileName();
    const QString path = withSuffix(fileNamePrompt_(this, suggested));
    if (path.isEmpty())
        return false;
    const auto password = newPasswordPrompt_(this);
    return password && saveEncryptedTo(path, *password);
}

void DesignerDialog::done(int result) {
    if (modified_) {
        switch (unsavedPrompt_(this)) {
        case UnsavedChoice::Cancel:
            return;
        case UnsavedChoice::Save:
            if (!save())
                return;
            break;
        case UnsavedChoice::Discard:
            break;
        }
    }
    auto settings = designerSettings();
    const QSize size = (windowState() & Qt::WindowMaximized) ? normalGeometry().size() : this->size();
    if (size.isValid() && !size.isEmpty())
        settings.setValue(settingsGroup + QStringLiteral("/size"), size);
    settings.setValue(settingsGroup + QStringLiteral("/zoom"), zoom_->currentData().toInt());
    QDialog::done(result);
}

} // namespace output
