/*
 * Saves a report template through a ReportEngine and offers the file dialogs used to pick template
 * paths. saveTemplateFile asks for a password first when the save seals or the engine's file is
 * encrypted. It then swaps the design into the engine and writes it, putting the previous template
 * back if the write throws. The save-path prompt and both dialogs use one name filter, and a
 * chosen name with no suffix gets .fr3.
 */
#include "output/report/ui/template_save.h"

#include "output/report/report_engine.h"

#include <QFileDialog>
#include <QFileInfo>

#include <utility>

namespace output {
namespace {

const auto templateFilter = QStringLiteral("Report templates (*.fr3)");

} // namespace

bool saveTemplateFile(ReportEngine& engine, const ReportTemplate& design, const QString& path,
                      Sealing sealing, QWidget* parent, const NewPasswordPrompt& askPassword,
                      const KdfLimits& limits) {
    std::optional<TemplatePassword> password;
    // Asked before the engine is touched, so a declined prompt leaves engine and file as they
    // were.
    if (sealing == Sealing::Sealed || engine.fileEncrypted()) {
        password = askPassword(parent);
        if (!password)
            return false;
    }
    // The save calls take no template, so the design is set on the engine first; the old one is
    // kept for the rollback below.
    ReportTemplate before = engine.reportTemplate();
    engine.setReportTemplate(design);
    try {
        if (password)
            engine.saveEncryptedToFile(path, *password, limits);
        else
            engine.saveToFile(path);
    } catch (...) {
        engine.setReportTemplate(std::move(before));
        throw;
    }
    return true;
}

QString askTemplateSavePath(QWidget* parent, const ReportEngine& engine, const QString& defaultName,
                            const FileNamePrompt& prompt) {
    QString path = prompt(parent, engine.fileName().isEmpty() ? defaultName : engine.fileName());
    // Only a name with no suffix at all gets .fr3: "report" becomes "report.fr3", while
    // "report.txt" is kept.
    if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".fr3");
    return path;
}

QString templateSaveDialog(QWidget* parent, const QString& suggested) {
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Save report template"), suggested,
                                        templateFilter);
}

QString templateOpenDialog(QWidget* parent, const QString& folder) {
    return QFileDialog::getOpenFileName(parent, QStringLiteral("Open report template"), folder,
                                        templateFilter + QStringLiteral(";;All files (*)"));
}

} // namespace output
