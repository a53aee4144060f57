#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace output {

// The report engine's one error type: a template that cannot be read, a file that cannot be written.
class ReportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A report file that was not written. Whatever stood under its name before is left as it was: no
// half-written file, no device or pipe replaced.
class ReportFileError : public ReportError {
public:
    enum class Kind {
        NotARegularFile, // a folder, a device, a named pipe or a socket, or a link to one
        NotWritten,      // not created or not written whole: a full disk, a quota, an I/O error, rights
    };
    // `reason`: the system's reason, or for NotARegularFile what the name stands for instead.
    ReportFileError(Kind kind, std::string path, std::string reason, const std::string& message)
        : ReportError(message)
        , kind_(kind)
        , path_(std::move(path))
        , reason_(std::move(reason)) {}

    [[nodiscard]] Kind kind() const noexcept { return kind_; }
    [[nodiscard]] const std::string& path() const noexcept { return path_; }
    [[nodiscard]] const std::string& reason() const noexcept { return reason_; }

private:
    Kind kind_;
    std::string path_;
    std::string reason_;
};

} // namespace output
