/*
 * A modal editor for design_, which starts from the engine's template. It shows a tree of page,
 * bands and objects, a tab with the DesignSurface, a tab with a laid-out preview, and a
 * PropertyEditor. select() keeps selection_ and pushes it to the tree, the surface and the editor.
 * Structural edits run the template_edit functions on design_, then rebuildTree, select and
 * changed; changed marks the dialog modified, lays out both views again and retitles the window.
 * Saves go to the engine's file name or a chosen path. done() asks about unsaved changes and
 * stores the window size and zoom. loading_ mutes the tree's signals while the dialog changes the
 * tree itself.
 */
#include "output/report/ui/designer_dialog.h"

#include "output/report/report_engine.h"
#include "output/report/report_error.h"
#include "output/report/report_layout.h"
#include "output/report/ui/design_surface.h"
#include "output/report/ui/engine_error_box.h"
#include "output/report/ui/page_view.h"
#include "output/report/ui/password_prompt.h"
#include "output/report/ui/property_editor.h"

#include <QComboBox>
#include <QDateTime>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QScrollArea>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <utility>

namespace output {
namespace {

// Settings keys are this group followed by "/size" and "/zoom".
const auto settingsGroup = QStringLiteral("Report/Designer");

// Each tree item stores its band and object index. -1 means none, so the page item carries (-1,
// -1).
constexpr int bandRole = Qt::UserRole;
constexpr int objectRole = Qt::UserRole + 1;

// Gives, for example, "Title (Report title)" for a band named Title.
template <class Item> QString treeLabel(const Item& item, const QString& kind) {
    return QStringLiteral("%1 (%2)").arg(item.name, kind);
}

// The scroll area is not widget-resizable, so the content keeps the size it sets itself, as
// DesignSurface does in relayout.
QScrollArea* scrolled(QWidget* parent, QWidget* content) {
    auto* area = new QScrollArea(parent);
    area->setBackgroundRole(QPalette::Dark);
    content->setParent(area);
    area->setWidget(content);
    return area;
}

} // namespace

// buildUi must run first, because the zoom box, surface, preview view and tree it creates are used
// right after. The zoom is applied by hand because setCurrentIndex emits no change when the stored
// index equals the current one.
DesignerDialog::DesignerDialog(ReportEngine& engine, ReportWindowOptions options, QWidget* parent)
    : QDialog(parent)
    , engine_(engine)
    , options_(std::move(options))
    , design_(engine.reportTemplate())
    , fileNamePrompt_(&templateSaveDialog)
    , newPasswordPrompt_(&askNewTemplatePassword)
    , unsavedPrompt_([](QWidget* p) {
        const auto answer = QMessageBox::question(
            p, QStringLiteral("Designer"), QStringLiteral("Save the changes to the report template?"),
            QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
        // Any answer other than Save or Discard counts as Cancel, including closing the message
        // box.
        return answer == QMessageBox::Save      ? UnsavedChoice::Save
               : answer == QMessageBox::Discard ? UnsavedChoice::Discard
                                                : UnsavedChoice::Cancel;
    }) {
    setObjectName(QStringLiteral("reportDesigner"));
    setModal(true);
    buildUi();
    auto settings = windowSettings(options_);
    resize(settings.value(settingsGroup + QStringLiteral("/size"), QSize(1200, 800)).toSize());
    const int zoom = settings.value(settingsGroup + QStringLiteral("/zoom"), 75).toInt();
    // A stored zoom that is not one of the steps, such as 300, makes findData return -1; max turns
    // that into index 0, which is 50 %.
    zoom_->setCurrentIndex(std::max(0, zoom_->findData(zoom)));
    const double z = zoom_->currentData().toInt() / 100.0;
    surface_->setZoom(z);
    previewView_->setZoom(z);
    rebuildTree();
    relayout();
    // Starts with the first object of the first band if there is one, otherwise the first band,
    // otherwise the page.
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
    // Creates a named action with a standard icon, connects it with the dialog as context, and
    // returns it so the caller can add a shortcut.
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
    for (const BandKind kind : bandKinds)
        connect(bandMenu->addAction(bandKindName(kind)), &QAction::triggered, this,
                [this, kind] { addBand(kind); });
    auto* objectMenu = new QMenu(this);
    for (const ObjectKind kind : objectKinds)
        connect(objectMenu->addAction(objectKindName(kind)), &QAction::triggered, this,
                [this, kind] { addObject(kind); });
    // With InstantPopup, a click on the button opens its menu rather than triggering a default
    // action.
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
    // The tree reports current-item changes during rebuildTree and during select's own
    // setCurrentItem. loading_ drops those, so select is not re-entered with stale indices.
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (!item || loading_)
            return;
        select(item->data(0, bandRole).toInt(), item->data(0, objectRole).toInt());
    });

    tabs_ = new QTabWidget(splitter);
    tabs_->setObjectName(QStringLiteral("designerTabs"));
    // Created without a parent; scrolled reparents it into its scroll area.
    surface_ = new DesignSurface(design_);
    surface_->setObjectName(QStringLiteral("designSurface"));
    surface_->onSelect = [this](TemplatePlace place) { select(place.band, place.object); };
    tabs_->addTab(scrolled(tabs_, surface_), QStringLiteral("Design"));
    previewView_ = new PageView;
    previewView_->setObjectName(QStringLiteral("designPreview"));
    tabs_->addTab(scrolled(tabs_, previewView_), QStringLiteral("Preview"));

    auto* editorScroll = new QScrollArea(splitter);
    editorScroll->setWidgetResizable(true);
    // The editor changes design_ directly and reports each change through edited.
    editor_ = new PropertyEditor(design_, engine_.dataSources(), editorScroll);
    connect(editor_, &PropertyEditor::edited, this, &DesignerDialog::edited);
    editorScroll->setWidget(editor_);

    splitter->addWidget(tree_);
    splitter->addWidget(tabs_);
    splitter->addWidget(editorScroll);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({200, 660, 340});
    layout->addWidget(splitter, 1);

    // A zoom change only rescales both views; the template is not laid out again here.
    connect(zoom_, &QComboBox::currentIndexChanged, this, [this] {
        const double zoom = zoom_->currentData().toInt() / 100.0;
        surface_->setZoom(zoom);
        previewView_->setZoom(zoom);
    });
}

// Item positions mirror design_ by index. Clearing the tree drops the current item, so every
// caller selects something afterwards.
void DesignerDialog::rebuildTree() {
    loading_ = true;
    tree_->clear();
    auto* page = new QTreeWidgetItem(tree_, {QStringLiteral("Page")});
    page->setData(0, bandRole, -1);
    page->setData(0, objectRole, -1);
    for (size_t b = 0; b < design_.bands.size(); ++b) {
        const Band& band = design_.bands[b];
        auto* bandItem = new QTreeWidgetItem(page, {treeLabel(band, bandKindName(band.kind))});
        bandItem->setData(0, bandRole, static_cast<int>(b));
        bandItem->setData(0, objectRole, -1);
        for (size_t o = 0; o < band.objects.size(); ++o) {
            const ReportObject& obj = band.objects[o];
            auto* item = new QTreeWidgetItem(bandItem, {treeLabel(obj, objectKindName(obj.kind))});
            item->setData(0, bandRole, static_cast<int>(b));
            item->setData(0, objectRole, static_cast<int>(o));
        }
    }
    tree_->expandAll();
    loading_ = false;
}

// Invalid indices are narrowed: an unknown band becomes the page, and an unknown object becomes
// its band. For example, select(2, 5) with two bands selects the page. The tree, surface and
// editor are then updated in that order.
void DesignerDialog::select(int band, int object) {
    const bool bandExists = band >= 0 && band < static_cast<int>(design_.bands.size());
    selection_.band = bandExists ? band : -1;
    selection_.object =
        bandExists && object >= 0 &&
                object < static_cast<int>(design_.bands[static_cast<size_t>(band)].objects.size())
            ? object
            : -1;
    loading_ = true;
    for (QTreeWidgetItemIterator it(tree_); *it; ++it) {
        if ((*it)->data(0, bandRole).toInt() == selection_.band &&
            (*it)->data(0, objectRole).toInt() == selection_.object) {
            tree_->setCurrentItem(*it);
            break;
        }
    }
    loading_ = false;
    surface_->setSelection(selection_);
    editor_->load(selection_);
}

// After the property editor changed the selection: its name may have changed too.
void DesignerDialog::edited() {
    // Only the current item's label is refreshed, which relies on select having kept the tree's
    // current item in step with selection_.
    QTreeWidgetItem* item = tree_->currentItem();
    if (item && selection_.band >= 0) {
        const Band& band = design_.bands[static_cast<size_t>(selection_.band)];
        if (selection_.object < 0) {
            item->setText(0, treeLabel(band, bandKindName(band.kind)));
        } else {
            const ReportObject& object = band.objects[static_cast<size_t>(selection_.object)];
            item->setText(0, treeLabel(object, objectKindName(object.kind)));
        }
    }
    changed();
}

// Every edit marks the template modified, even one that restores the earlier state.
void DesignerDialog::changed() {
    modified_ = true;
    relayout();
    updateTitle();
}

// The preview is laid out with the current date and time and the engine's variables, so date
// values move with each edit. previewView_ keeps a pointer to preview_.
void DesignerDialog::relayout() {
    preview_ =
        layoutReport(design_, engine_.dataSources(), QDateTime::currentDateTime(), engine_.variables());
    surface_->relayout();
    previewView_->setPages(&preview_);
}

void DesignerDialog::updateTitle() {
    // Gives, for example, "Designer - untitled.fr3 *" for an unsaved template with changes.
    const QString file = engine_.fileName().isEmpty() ? QStringLiteral("untitled.fr3")
                                                      : QFileInfo(engine_.fileName()).fileName();
    setWindowTitle(QStringLiteral("Designer - %1%2").arg(file, modified_ ? QStringLiteral(" *") : QString()));
}

void DesignerDialog::newTemplate() {
    // Replaces the whole design. Selecting band 0 picks the one data band that newTemplate
    // creates.
    design_ = output::newTemplate(engine_.dataSources());
    rebuildTree();
    select(0);
    changed();
}

void DesignerDialog::addBand(BandKind kind) {
    const TemplatePlace added = output::addBand(design_, kind, engine_.dataSources());
    rebuildTree();
    select(added.band);
    changed();
}

void DesignerDialog::addObject(ObjectKind kind) {
    // With the page selected the band index is -1, so the object goes to the first data band. When
    // no band can take it, nothing changes.
    const auto added = output::addObject(design_, selection_.band, kind, engine_.dataSources());
    if (!added)
        return;
    rebuildTree();
    select(added->band, added->object);
    changed();
}

void DesignerDialog::removeSelected() {
    // With the page selected, removeAt returns nothing and the design is left as it was.
    const auto next = removeAt(design_, selection_);
    if (!next)
        return;
    rebuildTree();
    select(next->band, next->object);
    changed();
}

bool DesignerDialog::saveTo(const QString& path, Sealing sealing) {
    try {
        // A false result from saveTemplateFile returns at once, without a message and with the
        // modified mark kept.
        if (!saveTemplateFile(engine_, design_, path, sealing, this, newPasswordPrompt_, kdfLimits_))
            return false;
    } catch (const ReportError& e) {
        showFailure(this, QStringLiteral("Save report template"), e);
        return false;
    }
    // The modified mark is cleared only after the file was written.
    modified_ = false;
    updateTitle();
    emit saved(path);
    return true;
}

bool DesignerDialog::save() {
    // A template that came from no file goes through Save as.
    if (engine_.fileName().isEmpty())
        return saveAs();
    return saveTo(engine_.fileName(), Sealing::AsLoaded);
}

bool DesignerDialog::saveAs() {
    const QString path = askTemplateSavePath(this, engine_, options_.defaultTemplateName, fileNamePrompt_);
    // An empty path means no file was chosen, and nothing is written.
    return !path.isEmpty() && saveTo(path, Sealing::AsLoaded);
}

bool DesignerDialog::saveEncrypted() {
    const QString path = askTemplateSavePath(this, engine_, options_.defaultTemplateName, fileNamePrompt_);
    // Same as saveAs, but the file is always written encrypted.
    return !path.isEmpty() && saveTo(path, Sealing::Sealed);
}

// Choosing Cancel, or a save that fails, returns without closing, so the dialog stays open.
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
    auto settings = windowSettings(options_);
    // When maximized, the normal size is stored so that the next opening does not start at the
    // maximized size. An invalid or empty size is not stored.
    const QSize size = (windowState() & Qt::WindowMaximized) ? normalGeometry().size() : this->size();
    if (size.isValid() && !size.isEmpty())
        settings.setValue(settingsGroup + QStringLiteral("/size"), size);
    settings.setValue(settingsGroup + QStringLiteral("/zoom"), zoom_->currentData().toInt());
    QDialog::done(result);
}

} // namespace output
