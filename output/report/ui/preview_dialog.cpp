/*
 * Shows the engine's prepared pages in a scrolling PageView, with a toolbar for printing, opening
 * and saving the template, export, zoom, find, page setup, edit and page navigation, and a
 * hideable outline of pages. refresh() prepares the pages again from the engine and resets the
 * view, outline, navigation and find position; loading a template and page setup both end in it.
 * The current page lives in currentPage_. goToPage, find and the scroll bar move it, and
 * updateNavigation copies it into the page box and outline with their signals blocked. Size, zoom
 * and export folder persist under the Report/Preview settings group.
 */
#include "output/report/ui/preview_dialog.h"

#include "output/report/page_painter.h"
#include "output/report/report_engine.h"
#include "output/report/report_error.h"
#include "output/report/report_export.h"
#include "output/report/ui/engine_error_box.h"
#include "output/report/ui/page_view.h"
#include "output/report/ui/password_prompt.h"
#include "output/report/ui/report_printer.h"
#include "output/report/ui/template_save.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QStandardPaths>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>

namespace output {

namespace {

// Zoom percentages in ascending order; setZoomPercent and the zoom in and out actions work on
// indexes into this list.
constexpr std::array zoomSteps{25, 50, 75, 100, 125, 150, 200, 300, 400};
// The constructor and saveSettings read and write size, zoom and exportFolder inside this group;
// other keys are written as this prefix plus a name.
const auto settingsGroup = QStringLiteral("Report/Preview");

} // namespace

PreviewDialog::PreviewDialog(ReportEngine& engine, ReportWindowOptions options, QWidget* parent,
                             ErrorBox errorBox)
    : QDialog(parent)
    , engine_(engine)
    , options_(std::move(options))
    , errorBox_(errorBox ? std::move(errorBox) : ErrorBox(&showEngineErrors))
    , exporters_(reportExporters(options_.document)) {
    setObjectName(QStringLiteral("reportPreview"));
    setWindowTitle(QStringLiteral("Preview"));
    setModal(true);
    buildUi();

    auto settings = windowSettings(options_);
    settings.beginGroup(settingsGroup);
    resize(settings.value(QStringLiteral("size"), QSize(1000, 760)).toSize());
    exportFolder_ = settings
                        .value(QStringLiteral("exportFolder"),
                               QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                        .toString();
    // The saved zoom is applied only after refresh, so goToPage in the zoom handler has pages to
    // work on.
    const int zoom = settings.value(QStringLiteral("zoom"), 100).toInt();
    settings.endGroup();
    setWindowState(windowState() | Qt::WindowMaximized);

    refresh();
    setZoomPercent(zoom);
}

PreviewDialog::~PreviewDialog() = default;

void PreviewDialog::buildUi() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("previewToolBar"));
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    layout->addWidget(bar);
    const auto icon = [this](QStyle::StandardPixmap pixmap) { return style()->standardIcon(pixmap); };
    // Adds a toolbar action with a standard style icon and connects its trigger to slot, which may
    // be any callable. The action is returned so callers can add shortcuts or change its style.
    const auto add = [&](const QString& name, const QString& text, QStyle::StandardPixmap pixmap, auto slot) {
        QAction* a = bar->addAction(icon(pixmap), text);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };

    // The toolbar creates the button only in addAction, so this must follow add; actions not shown
    // as a QToolButton come back unchanged.
    const auto iconOnly = [bar](QAction* a) {
        if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(a)))
            button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        return a;
    };
    add(QStringLiteral("printAction"), QStringLiteral("Print"), QStyle::SP_DialogApplyButton, [this] {
        print();
    })->setShortcut(QKeySequence::Print);
    iconOnly(add(QStringLiteral("loadAction"), QStringLiteral("Open"), QStyle::SP_DialogOpenButton,
                 [this] { loadTemplate(); }));
    // Save writes the template as it is; its menu also offers sealing it under a password.
    auto* saveAction = new QAction(icon(QStyle::SP_DialogSaveButton), QStringLiteral("Save"), this);
    saveAction->setObjectName(QStringLiteral("saveAction"));
    connect(saveAction, &QAction::triggered, this, [this] { saveTemplate(false); });
    auto* saveEncryptedAction = new QAction(QStringLiteral("Save encrypted..."), this);
    saveEncryptedAction->setObjectName(QStringLiteral("saveEncryptedAction"));
    connect(saveEncryptedAction, &QAction::triggered, this, [this] { saveTemplate(true); });
    auto* saveMenu = new QMenu(this);
    saveMenu->addAction(saveAction);
    saveMenu->addAction(saveEncryptedAction);
    auto* saveButton = new QToolButton(bar);
    saveButton->setObjectName(QStringLiteral("saveButton"));
    saveButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The button's main part runs the plain Save; its arrow opens the menu holding the sealed
    // variant.
    saveButton->setPopupMode(QToolButton::MenuButtonPopup);
    saveButton->setMenu(saveMenu);
    saveButton->setDefaultAction(saveAction);
    bar->addWidget(saveButton);

    auto* exportMenu = new QMenu(this);
    for (const auto& exporter : exporters_) {
        const ReportExporter* e = exporter.get();
        QAction* a = exportMenu->addAction(e->title() + QStringLiteral("..."));
        // The object name is export plus the upper-cased suffix, for example exportPDF for suffix
        // pdf.
        a->setObjectName(QStringLiteral("export") + e->suffix().toUpper());
        // The lambda keeps a pointer into exporters_, which is filled in the constructor and not
        // changed here.
        connect(a, &QAction::triggered, this, [this, e] { exportWith(*e); });
    }
    auto* exportButton = new QToolButton(bar);
    exportButton->setObjectName(QStringLiteral("exportButton"));
    exportButton->setText(QStringLiteral("Export"));
    exportButton->setIcon(icon(QStyle::SP_DriveFDIcon));
    exportButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Any click opens the menu, since there is no default export.
    exportButton->setPopupMode(QToolButton::InstantPopup);
    exportButton->setMenu(exportMenu);
    bar->addWidget(exportButton);
    bar->addSeparator();

    zoom_ = new QComboBox(bar);
    zoom_->setObjectName(QStringLiteral("zoomBox"));
    for (const int step : zoomSteps)
        zoom_->addItem(QStringLiteral("%1 %").arg(step), step);
    // The page in view is read before the zoom changes, because every page rectangle scales with
    // it; it is then scrolled back to.
    connect(zoom_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0)
            return;
        const int page = currentPage();
        view_->setZoom(zoom_->itemData(index).toInt() / 100.0);
        goToPage(page);
    });
    iconOnly(add(QStringLiteral("zoomOutAction"), QStringLiteral("Zoom out"), QStyle::SP_ArrowDown, [this] {
        zoom_->setCurrentIndex(std::max(0, zoom_->currentIndex() - 1));
    }))->setShortcut(QKeySequence::ZoomOut);
    bar->addWidget(zoom_);
    iconOnly(add(QStringLiteral("zoomInAction"), QStringLiteral("Zoom in"), QStyle::SP_ArrowUp, [this] {
        zoom_->setCurrentIndex(std::min(zoom_->count() - 1, zoom_->currentIndex() + 1));
    }))->setShortcut(QKeySequence::ZoomIn);
    bar->addSeparator();

    findEdit_ = new QLineEdit(bar);
    findEdit_->setObjectName(QStringLiteral("findEdit"));
    findEdit_->setPlaceholderText(QStringLiteral("Find text"));
    findEdit_->setClearButtonEnabled(true);
    findEdit_->setMinimumWidth(100);
    findEdit_->setMaximumWidth(120);
    connect(findEdit_, &QLineEdit::returnPressed, this, [this] { findNext(); });
    bar->addWidget(findEdit_);
    iconOnly(add(QStringLiteral("findAction"), QStringLiteral("Find next"), QStyle::SP_FileDialogContentsView,
                 [this] { findNext(); }));
    // Added to the dialog rather than the toolbar, so the Find shortcut reaches the field from
    // anywhere in the window.
    auto* focusFind = new QAction(this);
    focusFind->setShortcut(QKeySequence::Find);
    connect(focusFind, &QAction::triggered, findEdit_, [this] {
        findEdit_->setFocus();
        findEdit_->selectAll();
    });
    addAction(focusFind);

    // The rarer commands show as icons (their names in tooltips), so that the whole bar fits the
    // window's default width.
    QAction* outlineAction = iconOnly(add(QStringLiteral("outlineAction"), QStringLiteral("Outline"),
                                          QStyle::SP_FileDialogListView, [] {}));
    outlineAction->setCheckable(true);
    iconOnly(add(QStringLiteral("pageSetupAction"), QStringLiteral("Page setup"),
                 QStyle::SP_FileDialogDetailedView, [this] { pageSetup(); }));
    editAction_ = iconOnly(add(QStringLiteral("editAction"), QStringLiteral("Edit"),
                               QStyle::SP_FileDialogNewFolder, [this] { emit editRequested(); }));
    // Stays disabled until setEditEnabled turns it on; triggering it only emits editRequested.
    editAction_->setEnabled(false);
    editAction_->setToolTip(QStringLiteral("Edit the report in the designer"));
    bar->addSeparator();

    // The target page is computed from the dialog when the action is triggered. goToPage clamps
    // it, so Previous on page 1 and Next on the last page stay put.
    const auto nav = [&](const QString& name, const QString& text, QStyle::StandardPixmap pixmap,
                         auto target) {
        return iconOnly(add(name, text, pixmap, [this, target] { goToPage(target(this)); }));
    };
    nav(QStringLiteral("firstPageAction"), QStringLiteral("First page"), QStyle::SP_MediaSkipBackward,
        [](PreviewDialog*) { return 1; });
    nav(QStringLiteral("previousPageAction"), QStringLiteral("Previous page"), QStyle::SP_MediaSeekBackward,
        [](PreviewDialog* d) { return d->currentPage() - 1; });
    pageBox_ = new QSpinBox(bar);
    pageBox_->setObjectName(QStringLiteral("pageBox"));
    // valueChanged fires when typing is finished, not for each digit, so typing 12 does not first
    // jump to page 1.
    pageBox_->setKeyboardTracking(false);
    pageBox_->setPrefix(QStringLiteral("Page "));
    connect(pageBox_, &QSpinBox::valueChanged, this, [this](int page) {
        // Skips scrolling when the box already shows the current page.
        if (page != currentPage())
            goToPage(page);
    });
    bar->addWidget(pageBox_);
    nav(QStringLiteral("nextPageAction"), QStringLiteral("Next page"), QStyle::SP_MediaSeekForward,
        [](PreviewDialog* d) { return d->currentPage() + 1; });
    nav(QStringLiteral("lastPageAction"), QStringLiteral("Last page"), QStyle::SP_MediaSkipForward,
        [](PreviewDialog* d) { return d->pageCount(); });
    bar->addSeparator();
    add(QStringLiteral("closeAction"), QStringLiteral("Close"), QStyle::SP_DialogCloseButton,
        [this] { reject(); });

    auto* splitter = new QSplitter(this);
    outline_ = new QListWidget(splitter);
    outline_->setObjectName(QStringLiteral("outline"));
    outline_->setVisible(false);
    connect(outlineAction, &QAction::toggled, outline_, &QWidget::setVisible);
    connect(outline_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && row + 1 != currentPage())
            goToPage(row + 1);
    });
    scroll_ = new QScrollArea(splitter);
    scroll_->setObjectName(QStringLiteral("pagesArea"));
    scroll_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    scroll_->setBackgroundRole(QPalette::Dark);
    view_ = new PageView(scroll_);
    view_->setObjectName(QStringLiteral("pagesView"));
    view_->setPages(&pages_);
    scroll_->setWidget(view_);
    splitter->addWidget(outline_);
    splitter->addWidget(scroll_);
    splitter->setStretchFactor(1, 1);
    layout->addWidget(splitter, 1);
    // Scrolling by hand makes the page that fills most of the view the current one.
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int top) {
        // This also fires when goToPage or find move the scroll bar. Both then overwrite
        // currentPage_ with their own page, which matters when a short last page cannot scroll to
        // the top and an earlier page fills more of the view.
        if (!pages_.pages.empty())
            currentPage_ = view_->mostVisiblePage(top, top + scroll_->viewport()->height()) + 1;
        updateNavigation();
    });

    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("status"));
    status_->setContentsMargins(6, 2, 6, 2);
    layout->addWidget(status_);
}

void PreviewDialog::refresh() {
    // The view must be given the pages again so it rebuilds its layout for the new count and
    // sizes.
    pages_ = engine_.prepare();
    view_->setPages(&pages_);
    currentPage_ = 1;
    scroll_->verticalScrollBar()->setValue(0);
    outline_->clear();
    for (int i = 1; i <= pageCount(); ++i)
        outline_->addItem(QStringLiteral("Page %1").arg(i));
    // Makes the next find start from the first match in the new pages.
    findPosition_ = -1;
    updateNavigation();
    // Errors from loading the template come before those from preparing it; the box shows only
    // when there are any.
    const QStringList errors = engine_.loadErrors() + pages_.errors;
    if (!errors.isEmpty())
        errorBox_(this, errors);
}

int PreviewDialog::currentPage() const {
    // 0 means no page when nothing was prepared, matching the page box's 0 to 0 range.
    return pages_.pages.empty() ? 0 : currentPage_;
}

void PreviewDialog::goToPage(int page) {
    if (pages_.pages.empty())
        return;
    page = std::clamp(page, 1, pageCount());
    // Scrolls so the gap above the page stays visible; page 1's top sits at the gap, so it scrolls
    // to 0.
    scroll_->verticalScrollBar()->setValue(view_->pageRect(page - 1).top() - PageView::gap);
    currentPage_ = page;
    updateNavigation();
}

void PreviewDialog::updateNavigation() {
    const int page = currentPage();
    // Blocked so that setting the box and the outline does not call goToPage back and scroll
    // again.
    const QSignalBlocker blockBox(pageBox_);
    const QSignalBlocker blockOutline(outline_);
    // With no pages the range is 0 to 0, so the value 0 fits, and row -1 clears the outline
    // selection.
    pageBox_->setRange(pageCount() > 0 ? 1 : 0, pageCount());
    pageBox_->setValue(page);
    pageBox_->setSuffix(QStringLiteral(" of %1").arg(pageCount()));
    outline_->setCurrentRow(page - 1);
}

int PreviewDialog::zoomPercent() const {
    return zoom_->currentData().toInt();
}

void PreviewDialog::setZoomPercent(int percent) {
    // Picks the step nearest to percent. Only a strictly smaller distance replaces best, so a tie
    // goes to the lower step: 110 gives 100, and 175 gives 150.
    int best = 0;
    for (int i = 0; i < zoom_->count(); ++i)
        if (std::abs(zoom_->itemData(i).toInt() - percent) <
            std::abs(zoom_->itemData(best).toInt() - percent))
            best = i;
    // An unchanged index emits no currentIndexChanged, so the zoom is set here. After buildUi the
    // box already stands at the first entry, 25 %.
    if (zoom_->currentIndex() == best)
        view_->setZoom(zoom_->itemData(best).toInt() / 100.0);
    zoom_->setCurrentIndex(best);
}

bool PreviewDialog::find(const QString& text) {
    // The same text again moves to its next occurrence; new text starts from the first.
    if (text != lastFind_) {
        lastFind_ = text;
        findPosition_ = -1;
    }
    view_->setHighlight(text);
    const auto matches = findText(pages_, text);
    if (matches.empty()) {
        status_->setText(text.isEmpty() ? QString() : QStringLiteral("\"%1\" not found").arg(text));
        findPosition_ = -1;
        return false;
    }
    // Steps cyclically through the matches: with 3 matches the positions go 0, 1, 2, then back to
    // 0.
    findPosition_ = (findPosition_ + 1) % static_cast<int>(matches.size());
    const auto& m = matches[static_cast<size_t>(findPosition_)];
    const auto& line = pages_.pages[static_cast<size_t>(m.page)].lines[static_cast<size_t>(m.line)];
    const QRect page = view_->pageRect(m.page);
    // Line rectangles are in millimetres from the page corner; they are scaled to pixels and
    // offset by where the page is drawn.
    const int y = page.top() + qRound(line.rect.center().y() * view_->pixelsPerMm());
    const int x = page.left() + qRound(line.rect.center().x() * view_->pixelsPerMm());
    // Keeps 50 pixels to either side and a third of the viewport above and below the match.
    scroll_->ensureVisible(x, y, 50, scroll_->viewport()->height() / 3);
    currentPage_ = m.page + 1;
    status_->setText(QStringLiteral("Match %1 of %2 (page %3)")
                         .arg(findPosition_ + 1)
                         .arg(matches.size())
                         .arg(m.page + 1));
    updateNavigation();
    return true;
}

void PreviewDialog::findNext() {
    find(findEdit_->text());
}

void PreviewDialog::setEditEnabled(bool enabled) {
    editAction_->setEnabled(enabled);
}

void PreviewDialog::setNoPrinterPrompt(NoPrinterPrompt prompt) {
    noPrinterPrompt_ = std::move(prompt);
}

void PreviewDialog::print() {
    // The print dialog would fall back on writing a PDF file somewhere the user did not choose.
    if (QPrinterInfo::availablePrinters().isEmpty()) {
        // A prompt set through setNoPrinterPrompt replaces the message box; either one returns
        // whether the user chose to export.
        const auto offer = noPrinterPrompt_ ? noPrinterPrompt_ : [](QWidget* parent) {
            QMessageBox box(QMessageBox::Information, QStringLiteral("Print"),
                            QStringLiteral("No printer is installed. The report can be exported as a PDF "
                                           "file instead."),
                            QMessageBox::Cancel, parent);
            QPushButton* exportPdf = box.addButton(QStringLiteral("Export PDF..."), QMessageBox::AcceptRole);
            box.setDefaultButton(exportPdf);
            box.exec();
            return box.clickedButton() == exportPdf;
        };
        if (offer(this))
            for (const auto& exporter : exporters_)
                if (exporter->suffix() == QLatin1String("pdf"))
                    exportWith(*exporter);
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(options_.document.title);
    // From 0 to 0 presets no page range, so the whole report is printed unless the user narrows
    // it.
    printer.setFromTo(0, 0);
    QPrintDialog dialog(&printer, this);
    // At least 1, so the range stays valid for an empty report.
    dialog.setMinMax(1, std::max(1, pageCount()));
    if (dialog.exec() != QDialog::Accepted)
        return;
    try {
        printPages(printer, pages_);
    } catch (const ReportError& e) {
        showWriteFailure(tr("Print"), tr("The report could not be printed: %1"), printer.outputFileName(), e);
    }
}

void PreviewDialog::loadTemplate() {
    auto settings = windowSettings(options_);
    // The folder last opened from, kept under Report/Preview/templateFolder; at first it is the
    // folder of the engine's current file.
    const QString folder = settings
                               .value(settingsGroup + QStringLiteral("/templateFolder"),
                                      QFileInfo(engine_.fileName()).absolutePath())
                               .toString();
    const QString path = templateOpenDialog(this, folder);
    if (path.isEmpty())
        return;
    // Remembered before loading, so a template that fails to load still sets the folder for next
    // time.
    settings.setValue(settingsGroup + QStringLiteral("/templateFolder"), QFileInfo(path).absolutePath());
    try {
        loadTemplateFile(path);
    } catch (const ReportError& e) {
        showFailure(this, QStringLiteral("Open report template"), e);
    }
}

void PreviewDialog::loadTemplateFile(const QString& path) {
    try {
        engine_.loadFromFile(path);
    } catch (const ReportError&) {
        refresh(); // the report was cleared: show it so
        // Rethrown so the caller reports the failure after the view shows the cleared report.
        throw;
    }
    refresh();
}

void PreviewDialog::saveTemplate(bool encrypted) {
    const QString path =
        askTemplateSavePath(this, engine_, options_.defaultTemplateName, &templateSaveDialog);
    if (path.isEmpty())
        return;
    try {
        saveTemplateFile(path, encrypted);
    } catch (const ReportError& e) {
        showFailure(this, QStringLiteral("Save report template"), e);
    }
}

bool PreviewDialog::saveTemplateFile(const QString& path, bool encrypted) {
    // Save encrypted passes Sealed and plain Save passes AsLoaded; askNewTemplatePassword is
    // handed over as the prompt for a new password.
    return output::saveTemplateFile(engine_, engine_.reportTemplate(), path,
                                    encrypted ? Sealing::Sealed : Sealing::AsLoaded, this,
                                    &askNewTemplatePassword);
}

void PreviewDialog::exportTo(const ReportExporter& exporter, const QString& path) {
    // Writes first, so the folder and the status line change only after a successful write; a
    // failing write throws past them.
    exporter.write(pages_, path);
    exportFolder_ = QFileInfo(path).absolutePath();
    auto settings = windowSettings(options_);
    // Same key as the exportFolder value that saveSettings writes inside the group.
    settings.setValue(settingsGroup + QStringLiteral("/exportFolder"), exportFolder_);
    status_->setText(QStringLiteral("Exported to %1").arg(QDir::toNativeSeparators(path)));
}

QString PreviewDialog::suggestedExportPath(const ReportExporter& exporter) const {
    // The base name is exportBaseName when set, else the engine file's complete base name, else
    // that of defaultTemplateName. For a file orders.v2.tpl that is orders.v2, giving
    // orders.v2.pdf in exportFolder_ for a pdf exporter.
    const QString base =
        !options_.exportBaseName.isEmpty()
            ? options_.exportBaseName
            : QFileInfo(engine_.fileName().isEmpty() ? options_.defaultTemplateName : engine_.fileName())
                  .completeBaseName();
    return QDir(exportFolder_).filePath(base + QLatin1Char('.') + exporter.suffix());
}

void PreviewDialog::exportWith(const ReportExporter& exporter) {
    QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Export to ") + exporter.title(), suggestedExportPath(exporter),
        QStringLiteral("%1 (*.%2)").arg(exporter.title(), exporter.suffix()));
    if (path.isEmpty())
        return;
    // A name typed without an extension gets the exporter's; a name with any extension is kept as
    // typed.
    if (QFileInfo(path).suffix().isEmpty())
        path += QLatin1Char('.') + exporter.suffix();
    try {
        exportTo(exporter, path);
    } catch (const ReportError& e) {
        showWriteFailure(tr("Export"), tr("The report could not be exported: %1"), path, e);
    }
}

void PreviewDialog::showWriteFailure(const QString& title, const QString& failed, const QString& path,
                                     const ReportError& error) {
    // File errors get messages that name the path; any other ReportError fills %1 of failed with
    // its own text.
    const auto* file = dynamic_cast<const ReportFileError*>(&error);
    const QString shown = QDir::toNativeSeparators(path);
    QString text;
    if (file && file->kind() == ReportFileError::Kind::NotARegularFile)
        text = tr("%1 is not a regular file. A report is exported only to a regular file, never into a "
                  "device or a named pipe: choose another name.")
                   .arg(shown);
    else if (file)
        text = tr("The report could not be written to %1: %2.\nNothing under that name was changed.")
                   .arg(shown, QString::fromStdString(file->reason()));
    else
        text = failed.arg(QString::fromUtf8(error.what()));
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("writeFailureBox"));
    box.exec();
}

void PreviewDialog::pageSetup() {
    // A copy of the template, changed and handed back whole only once the dialog is accepted.
    auto t = engine_.reportTemplate();
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(
        QPageLayout(QPageSize(QSizeF(t.page.width, t.page.height), QPageSize::Millimeter),
                    t.page.landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                    QMarginsF(t.page.leftMargin, t.page.topMargin, t.page.rightMargin, t.page.bottomMargin),
                    QPageLayout::Millimeter));
    QPageSetupDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QPageLayout layout = printer.pageLayout();
    const QSizeF paper = layout.pageSize().size(QPageSize::Millimeter);
    const QMarginsF margins = layout.margins(QPageLayout::Millimeter);
    t.page.width = paper.width();
    t.page.height = paper.height();
    t.page.landscape = layout.orientation() == QPageLayout::Landscape;
    t.page.leftMargin = margins.left();
    t.page.topMargin = margins.top();
    t.page.rightMargin = margins.right();
    t.page.bottomMargin = margins.bottom();
    engine_.setReportTemplate(std::move(t));
    // Prepares the pages again so the new paper and margins show.
    refresh();
}

void PreviewDialog::saveSettings() {
    // The base closeEvent normally rejects the dialog, which runs done, so both paths can arrive
    // here for one close; the flag writes the settings once.
    if (settingsSaved_)
        return;
    settingsSaved_ = true;
    auto settings = windowSettings(options_);
    settings.beginGroup(settingsGroup);
    settings.setValue(QStringLiteral("zoom"), zoomPercent());
    // While maximized, the normal geometry holds the size the window restores to, which is the
    // size the constructor reads back.
    const QSize size = (windowState() & Qt::WindowMaximized) ? normalGeometry().size() : this->size();
    if (size.isValid() && !size.isEmpty())
        settings.setValue(QStringLiteral("size"), size);
    settings.setValue(QStringLiteral("exportFolder"), exportFolder_);
    settings.endGroup();
}

void PreviewDialog::closeEvent(QCloseEvent* event) {
    saveSettings();
    QDialog::closeEvent(event);
}

void PreviewDialog::done(int result) {
    saveSettings();
    QDialog::done(result);
}

} // namespace output
