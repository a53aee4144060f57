#pragma once

#include <QString>
#include <optional>
#include <stdexcept>

namespace app {

// Raised when the settings file exists but cannot be opened.
class SettingsFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The first line of the settings file at `path`, exactly as stored: no trimming, no length limit,
// a CR just before the LF dropped, a leading UTF-8 byte-order mark dropped, decoded as UTF-8.
// Returns nullopt when no file exists there; throws SettingsFileError when it cannot be opened.
// A read failure part way keeps what was read before it.
[[nodiscard]] std::optional<QString> readSettingsFirstLine(const QString& path);

// Makes `line` the first line of the settings file at `path`, keeping the lines after it; creates the
// file when there is none. Written whole or not at all. Throws SettingsFileError when it cannot be.
void writeSettingsFirstLine(const QString& path, const QString& line);

} // namespace app
