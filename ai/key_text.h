#pragma once

#include <QString>

#include <string_view>

namespace ai {

// `text` with every piece of the service key `key` in it replaced by "(the key)": the key whole, and
// any run of at least eight of its characters in a row, so that a service quoting the key it refused
// ("sk-proj-abcd…wxyz", the key's first part, its middle) never puts it on screen, in the history or
// in a report. Shorter runs are left: four characters are no secret and are everywhere in prose.
// A key shorter than eight characters is taken out only whole.
[[nodiscard]] QString withoutKey(const QString& text, std::string_view key);

} // namespace ai
