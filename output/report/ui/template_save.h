#pragma once

#include "output/report/report_template.h"
#include "output/report/template_crypto.h"

#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace output {

class ReportEngine;

// Asks for a new template password; no value when the user gives none.
using NewPasswordPrompt = std::function<std::optional<TemplatePassword>(QWidget* parent)>;
// Asks where to save, starting from `suggested`; an empty name cancels.
using FileNamePrompt = std::function<QString(QWidget* parent, const QString& suggested)>;

// Whether a save seals the template. A template whose file came sealed is sealed again either way: it is
// never written in clear.
enum class Sealing { AsLoaded, Sealed };

// The one save of the preview and the designer: writes `design` to `path` atomically, sealed under a
// password asked through `askPassword` (never kept) or in clear, and makes it the engine's template and
// file. Returns false, with engine and file untouched, when no password is given. Throws ReportError when
// the file cannot be written; the engine then keeps the template it had.
bool saveTemplateFile(ReportEngine& engine, const ReportTemplate& design, const QString& path,
                      Sealing sealing, QWidget* parent, const NewPasswordPrompt& askPassword,
                      const KdfLimits& limits = KdfLimits::interactive());

// Where a Save As writes: asked through `prompt`, starting from the engine's file or else
// `defaultName`; the template suffix is added to a name without one. Empty when cancelled.
[[nodiscard]] QString askTemplateSavePath(QWidget* parent, const ReportEngine& engine,
                                          const QString& defaultName, const FileNamePrompt& prompt);

// The file dialogs for templates.
[[nodiscard]] QString templateSaveDialog(QWidget* parent, const QString& suggested);
[[nodiscard]] QString templateOpenDialog(QWidget* parent, const QString& folder);

} // namespace output
