#pragma once

#include "output/report/page_model.h"
#include "output/report/report_template.h"
#include "output/report/template_crypto.h"

#include <QDialog>
#include <QString>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFontComboBox;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;
class QStackedWidget;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace output {

class ReportEngine;
class DesignSurface;
class PreviewSurface;

// The report designer: the page, its bands and their objects in a tree, a property editor for the
// selection, the design surface and a live preview of the laid-out pages. Edits a copy of the engine's
// template; Save puts the copy into the engine and writes it to the engine's file (asking for a name
// when there is none). Does not own the engine.
class DesignerDialog : public QDialog {
    Q_OBJECT
public:
    // Asks where to save; an empty name cancels.
    using FileNamePrompt = std::function<QString(QWidget* parent, const QString& suggested)>;
    using NewPasswordPrompt = std::function<std::optional<TemplatePassword>(QWidget* parent)>;
    enum class UnsavedChoice { Save, Discard, Cancel };
    using UnsavedPrompt = std::function<UnsavedChoice(QWidget* parent)>;

    explicit DesignerDialog(ReportEngine& engine, QWidget* parent = nullptr);
    ~DesignerDialog() override;

    // The template being edited.
    [[nodiscard]] const ReportTemplate& design() const { return design_; }
    [[nodiscard]] bool isModified() const { return modified_; }
    // The pages of the live preview, laid out with the engine's data sources as they stand.
    [[nodiscard]] const ReportPages& previewPages() const { return preview_; }

    // Selects the page (band < 0), a band (object < 0) or an object, in the tree and the editor.
    void select(int band, int object = -1);
    [[nodiscard]] int selectedBand() const { return band_; }
    [[nodiscard]] int selectedObject() const { return object_; }

    // A new template in place of the one edited: A4 portrait, 10 mm margins, an empty data band.
    void newTemplate();
    // Adds an object of `kind` to the selected band (the first data band when none) and selects it.
    void addObject(ObjectKind kind);
    void addBand(BandKind kind);
    // Removes the selected object, or the selected band with its objects.
    void removeSelected();

    // Save: to the engine's file, sealed again under a new password when that file was encrypted;
    // asks for a file name when there is none. Returns whether the template was written.
    bool save();
    bool saveAs();
    bool saveEncrypted();
    // Writes to `path`; failures are shown in a message box and return false.
    bool saveTo(const QString& path);
    bool saveEncryptedTo(const QString& path, const TemplatePassword& password);

    void setFileNamePrompt(FileNamePrompt prompt) { fileNamePrompt_ = std::move(prompt); }
    void setNewPasswordPrompt(NewPasswordPrompt prompt) { newPasswordPrompt_ = std::move(prompt); }
    void setUnsavedPrompt(UnsavedPrompt prompt) { unsavedPrompt_ = std::move(prompt); }
    // Argon2id cost for encrypted saves; interactive by default.
    void setKdfLimits(const KdfLimits& limits) { kdfLimits_ = limits; }

    // Font of new objects: Arial, 13 pixels at 96 dots per inch.
    [[nodiscard]] static FontSpec defaultFont();

    // Closing with unsaved changes asks whether to save them first.
    void done(int result) override;

signals:
    void saved(const QString& path);

private:
    void buildUi();
    QWidget* buildPageEditor();
    QWidget* buildBandEditor();
    QWidget* buildObjectEditor();
    void rebuildTree();
    void loadEditor();
    void applyPage();
    void applyBand();
    void applyObject();
    void changed();
    void relayout();
    void updateTitle();
    ReportObject* currentObject();
    Band* currentBand();

    ReportEngine& engine_;
    ReportTemplate design_;
    ReportPages preview_;
    bool modified_ = false;
    bool loading_ = false;
    int band_ = -1;
    int object_ = -1;
    KdfLimits kdfLimits_ = KdfLimits::interactive();
    FileNamePrompt fileNamePrompt_;
    NewPasswordPrompt newPasswordPrompt_;
    UnsavedPrompt unsavedPrompt_;

    QTreeWidget* tree_ = nullptr;
    QStackedWidget* editors_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QComboBox* zoom_ = nullptr;
    DesignSurface* surface_ = nullptr;
    PreviewSurface* previewView_ = nullptr;

    // Page
    QDoubleSpinBox* pageWidth_ = nullptr;
    QDoubleSpinBox* pageHeight_ = nullptr;
    QCheckBox* landscape_ = nullptr;
    QDoubleSpinBox* margins_[4] = {};
    // Band
    QLineEdit* bandName_ = nullptr;
    QDoubleSpinBox* bandHeight_ = nullptr;
    QComboBox* bandSource_ = nullptr;
    QCheckBox* bandStretch_ = nullptr;
    // Object
    QLineEdit* name_ = nullptr;
    QDoubleSpinBox* x_ = nullptr;
    QDoubleSpinBox* y_ = nullptr;
    QDoubleSpinBox* width_ = nullptr;
    QDoubleSpinBox* height_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
    QComboBox* field_ = nullptr;
    QFontComboBox* fontFamily_ = nullptr;
    QDoubleSpinBox* fontSize_ = nullptr;
    QCheckBox* bold_ = nullptr;
    QCheckBox* italic_ = nullptr;
    QComboBox* align_ = nullptr;
    QComboBox* valign_ = nullptr;
    QComboBox* direction_ = nullptr;
    QCheckBox* wordWrap_ = nullptr;
    QCheckBox* stretch_ = nullptr;
    QDoubleSpinBox* radius_ = nullptr;
    QDoubleSpinBox* lineWidth_ = nullptr;
};

} // namespace output
