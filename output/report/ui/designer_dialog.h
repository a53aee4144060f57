#pragma once

#include "output/report/page_model.h"
#include "output/report/report_template.h"
#include "output/report/template_crypto.h"
#include "output/report/template_edit.h"
#include "output/report/ui/template_save.h"
#include "output/report/ui/window_options.h"

#include <QDialog>
#include <QString>
#include <functional>

class QComboBox;
class QTabWidget;
class QTreeWidget;

namespace output {

class DesignSurface;
class PageView;
class PropertyEditor;
class ReportEngine;

// The report designer: the page, its bands and their objects in a tree, a property editor for the
// selection, the design surface and a live preview of the laid-out pages. Edits a copy of the engine's
// template; Save puts the copy into the engine and writes it to the engine's file (asking for a name
// when there is none). Does not own the engine.
class DesignerDialog : public QDialog {
    Q_OBJECT
public:
    enum class UnsavedChoice { Save, Discard, Cancel };
    using UnsavedPrompt = std::function<UnsavedChoice(QWidget* parent)>;

    DesignerDialog(ReportEngine& engine, ReportWindowOptions options, QWidget* parent = nullptr);
    ~DesignerDialog() override;

    // The template being edited.
    [[nodiscard]] const ReportTemplate& design() const { return design_; }
    [[nodiscard]] bool isModified() const { return modified_; }
    // The pages of the live preview, laid out with the engine's data sources as they stand.
    [[nodiscard]] const ReportPages& previewPages() const { return preview_; }

    // Selects the page (band < 0), a band (object < 0) or an object, in the tree and the editor.
    void select(int band, int object = -1);
    [[nodiscard]] int selectedBand() const { return selection_.band; }
    [[nodiscard]] int selectedObject() const { return selection_.object; }

    // A new template in place of the one edited: A4 portrait, 10 mm margins, an empty data band.
    void newTemplate();
    // Adds an object of `kind` to the selected band (the first data band when none) and selects it.
    void addObject(ObjectKind kind);
    void addBand(BandKind kind);
    // Removes the selected object, or the selected band with its objects.
    void removeSelected();

    // Save: to the engine's file, sealed again under a new password when that file was sealed; asks for
    // a file name when there is none. Returns whether the template was written; a failure to write is
    // shown in a message box.
    bool save();
    bool saveAs();
    bool saveEncrypted();

    void setFileNamePrompt(FileNamePrompt prompt) { fileNamePrompt_ = std::move(prompt); }
    void setNewPasswordPrompt(NewPasswordPrompt prompt) { newPasswordPrompt_ = std::move(prompt); }
    void setUnsavedPrompt(UnsavedPrompt prompt) { unsavedPrompt_ = std::move(prompt); }
    // Argon2id cost for sealed saves; interactive by default.
    void setKdfLimits(const KdfLimits& limits) { kdfLimits_ = limits; }

    // Closing with unsaved changes asks whether to save them first.
    void done(int result) override;

signals:
    void saved(const QString& path);

private:
    void buildUi();
    void rebuildTree();
    void edited();
    void changed();
    void relayout();
    void updateTitle();
    bool saveTo(const QString& path, Sealing sealing);

    ReportEngine& engine_;
    ReportWindowOptions options_;
    ReportTemplate design_;
    ReportPages preview_;
    bool modified_ = false;
    bool loading_ = false;
    TemplatePlace selection_;
    KdfLimits kdfLimits_ = KdfLimits::interactive();
    FileNamePrompt fileNamePrompt_;
    NewPasswordPrompt newPasswordPrompt_;
    UnsavedPrompt unsavedPrompt_;

    QTreeWidget* tree_ = nullptr;
    PropertyEditor* editor_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QComboBox* zoom_ = nullptr;
    DesignSurface* surface_ = nullptr;
    PageView* previewView_ = nullptr;
};

} // namespace output
