#pragma once

#include <stdexcept>
#include <string>

namespace output {

// The report engine's one error type: a template that cannot be read, a file that cannot be written.
class ReportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace output
