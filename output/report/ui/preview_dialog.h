#pragma once

#include "output/report/page_model.h"
#include "output/report/ui/window_options.h"

#include <QDialog>
#include <QString>
#include <functional>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QScrollArea;
class QSpinBox;

namespace output {

class PageView;
class ReportEngine;
class ReportError;
class ReportExporter;

// The preview window: shows the prepared pages of `engine` and offers print, template load and save,
// export, zoom, find, outline, page setup, edit and page navigation. Prepares the report when
// constructed and again whenever the template or its page setup changes. Does not own the engine.
class PreviewDialog : public QDialog {
    Q_OBJECT
public:
    using ErrorBox = std::function<void(QWidget* parent, const QStringList& errors)>;

    // `errorBox` lists template and preparation faults (the engine's error box by default).
    PreviewDialog(ReportEngine& engine, ReportWindowOptions options, QWidget* parent = nullptr,
                  ErrorBox errorBox = {});
    ~PreviewDialog() override;

    [[nodiscard]] const ReportPages& pages() const { return pages_; }
    [[nodiscard]] int pageCount() const { return static_cast<int>(pages_.pages.size()); }
    // 1-based; 0 when there are no pages.
    [[nodiscard]] int currentPage() const;
    void goToPage(int page);

    [[nodiscard]] int zoomPercent() const;
    void setZoomPercent(int percent);

    // Highlights every occurrence of `text` (any case) and brings the next one into view; the first
    // when `text` differs from the last search. Returns whether any was found.
    bool find(const QString& text);

    // Lays the report out again from the engine and shows the faults met, if any.
    void refresh();

    // Loads a template into the report and prepares it again; what the Open button does after its
    // file dialog. Throws ReportError when the file cannot be read (the report is then empty).
    void loadTemplateFile(const QString& path);

    // Saves the template to `path`, what Save does after its file dialog (see output::saveTemplateFile):
    // sealed under a password asked twice when `encrypted` or when the template came from a sealed file.
    // Returns false when the password was not given; throws ReportError when the file cannot be written.
    bool saveTemplateFile(const QString& path, bool encrypted);

    // Writes the pages with `exporter` to `path` (see writeReportFile); remembers the folder. Throws
    // ReportError. Export from the menu shows why a file was not written in a message box.
    void exportTo(const ReportExporter& exporter, const QString& path);

    // The path Export suggests for `exporter`: the export folder and the owner's name for the file.
    [[nodiscard]] QString suggestedExportPath(const ReportExporter& exporter) const;

    // With no printer installed, Print says so and offers the PDF export; replaceable for tests.
    // Returns whether the user took the export.
    using NoPrinterPrompt = std::function<bool(QWidget* parent)>;
    void setNoPrinterPrompt(NoPrinterPrompt prompt);

    // Edit opens the designer; disabled until something answers editRequested.
    void setEditEnabled(bool enabled);

signals:
    void editRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;

private:
    void buildUi();
    void updateNavigation();
    void saveSettings();
    void print();
    void loadTemplate();
    void saveTemplate(bool encrypted);
    void exportWith(const ReportExporter& exporter);
    // Says in a box why the report was not written to the file `path`; other failures as `failed`,
    // whose %1 is the error's text.
    void showWriteFailure(const QString& title, const QString& failed, const QString& path,
                          const ReportError& error);
    void pageSetup();
    void findNext();

    ReportEngine& engine_;
    ReportWindowOptions options_;
    ErrorBox errorBox_;
    NoPrinterPrompt noPrinterPrompt_;
    ReportPages pages_;
    std::vector<std::unique_ptr<ReportExporter>> exporters_;

    PageView* view_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QListWidget* outline_ = nullptr;
    QComboBox* zoom_ = nullptr;
    QLineEdit* findEdit_ = nullptr;
    QSpinBox* pageBox_ = nullptr;
    QLabel* status_ = nullptr;
    QAction* editAction_ = nullptr;
    QString exportFolder_;
    QString lastFind_;
    int findPosition_ = -1;
    int currentPage_ = 1;
    bool settingsSaved_ = false;
};

} // namespace output
