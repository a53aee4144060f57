#pragma once

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ai {

// A failed HTTP exchange, or one refused before it began. The message names what failed and
// never holds the API key or a request header.
class TransportError : public std::runtime_error {
public:
    enum class Kind {
        Config,    // refused before connecting: empty key, malformed or unsafe URL, unreadable CA file
        Resolve,   // host name not found
        Connect,   // TCP connection refused or unreachable
        Tls,       // handshake failed or the server's certificate or name was not trusted
        Timeout,   // a phase made no progress within its time-out
        Reset,     // the connection broke or closed before the whole reply arrived
        Cancelled, // CancelToken::cancel() was called
        Other,
    };

    TransportError(Kind kind, const std::string& message, int nativeCode = 0);
    [[nodiscard]] Kind kind() const noexcept { return kind_; }
    // libcurl's CURLcode, or 0 when the error arose on our side.
    [[nodiscard]] int nativeCode() const noexcept { return nativeCode_; }

private:
    Kind kind_;
    int nativeCode_;
};

[[nodiscard]] const char* kindName(TransportError::Kind kind) noexcept;

// Resolve and connect together bound the time until the TLS session is up; send and receive are
// limits on time without progress, not on the whole transfer, so a slow but steady reply succeeds.
struct Timeouts {
    std::chrono::milliseconds resolve{30000};
    std::chrono::milliseconds connect{30000};
    std::chrono::milliseconds send{60000};
    std::chrono::milliseconds receive{120000};
};

struct ServiceConfig {
    // Endpoint paths are appended to its path; a query (a gateway's "?api-version=...") stays after
    // them. A fragment is refused.
    std::string baseUrl = "https://api.openai.com/v1";
    Timeouts timeouts;
    std::string caFile; // PEM bundle trusted instead of the system's certificates when not empty
    // A longer reply is cut off and the exchange fails, so a reply that never ends cannot take all memory.
    std::size_t maxReplyBytes = std::size_t{64} << 20;

    // OPENAI_BASE_URL overrides the base URL and SSL_CERT_FILE names the CA bundle, when set.
    [[nodiscard]] static ServiceConfig fromEnvironment();
};

// Stops a running exchange from another thread; the exchange then throws TransportError of kind
// Cancelled within about a second.
class CancelToken {
public:
    void cancel() noexcept { cancelled_.store(true, std::memory_order_relaxed); }
    [[nodiscard]] bool cancelled() const noexcept { return cancelled_.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> cancelled_{false};
};

// What the user is shown for an exchange stopped on request.
inline constexpr char kCancelled[] = "Cancelled.";

struct HttpReply {
    long status = 0;
    QByteArray statusText; // the reason phrase of the status line ("Not Found"); empty over HTTP/2
    QByteArray body;
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// POSTs body to config.baseUrl + path and waits for the whole reply. Certificates and host names are
// always verified; plain http:// is accepted only for a loopback host, and a loopback host is always
// reached directly, never through a proxy the environment names. Any HTTP status is a reply;
// everything else throws TransportError. Blocks the calling thread; thread-safe.
[[nodiscard]] HttpReply postRequest(const ServiceConfig& config, std::string_view path,
                                    const HeaderList& headers, std::string_view body,
                                    const CancelToken* cancel = nullptr);

// The same as a GET without a body (listing the models, say).
[[nodiscard]] HttpReply getRequest(const ServiceConfig& config, std::string_view path,
                                   const HeaderList& headers, const CancelToken* cancel = nullptr);

} // namespace ai
