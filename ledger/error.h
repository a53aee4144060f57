#pragma once

#include <QString>

#include <stdexcept>
#include <vector>

namespace ledger {

// Every failure of the ledger layer: the Firebird status codes (gds codes, in the order the server
// gave them) and the server's message text. Never carries a password.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& message, std::vector<long> codes = {}, long sqlCode = 0);

    [[nodiscard]] QString message() const { return QString::fromUtf8(what()); }
    [[nodiscard]] const std::vector<long>& codes() const noexcept { return codes_; }
    // The first gds code, or 0 for failures raised by this layer itself.
    [[nodiscard]] long code() const noexcept { return codes_.empty() ? 0 : codes_.front(); }
    [[nodiscard]] long sqlCode() const noexcept { return sqlCode_; }
    // True when the call was stopped by Connection::cancelOperation (isc_cancelled).
    [[nodiscard]] bool cancelled() const noexcept;

private:
    std::vector<long> codes_;
    long sqlCode_ = 0;
};

} // namespace ledger
