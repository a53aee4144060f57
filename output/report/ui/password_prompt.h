#pragma once

#include "output/report/template_crypto.h"

#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace output {

// Asks for the password of the encrypted template at `path`; no value when the user cancels. When
// `opens` is given, a password it refuses is said to be wrong and asked again in the same dialog.
using PasswordCheck = std::function<bool(const TemplatePassword& password)>;
[[nodiscard]] std::optional<TemplatePassword> askTemplatePassword(QWidget* parent, const QString& path,
                                                                  const PasswordCheck& opens = {});

// Asks for a new template password, typed twice; OK only once both agree and are not empty.
[[nodiscard]] std::optional<TemplatePassword> askNewTemplatePassword(QWidget* parent);

} // namespace output
