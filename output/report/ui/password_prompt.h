#pragma once

#include "output/report/template_crypto.h"

#include <QString>
#include <optional>

class QWidget;

namespace output {

// Asks for the password of the encrypted template at `path`; no value when the user cancels.
[[nodiscard]] std::optional<TemplatePassword> askTemplatePassword(QWidget* parent, const QString& path);

// Asks for a new template password, typed twice; OK only once both agree and are not empty.
[[nodiscard]] std::optional<TemplatePassword> askNewTemplatePassword(QWidget* parent);

} // namespace output
