/*
 * Sends one HTTP request with libcurl to a path under the configured service base URL and returns
 * the status, reason phrase and body, or throws a TransportError whose kind says which step
 * failed. exchange checks the URL and headers first, then builds an easy handle whose callbacks
 * all share one Transfer record. performWatchingCancel drives the handle and polls the cancel
 * token. onWrite caps the reply size, onHeader keeps the reason phrase, and onProgress enforces
 * the send and receive no-progress limits. Whatever abort a callback recorded in the Transfer is
 * read back by throwFailure to pick the message.
 */
#include "ai/transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <new>

namespace ai {
namespace {

using Clock = std::chrono::steady_clock;

// These deleters let the unique_ptr aliases below free libcurl objects on every exit path,
// including when an exception is thrown.
struct CurlDeleter {
    void operator()(CURL* h) const noexcept { curl_easy_cleanup(h); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const noexcept { curl_slist_free_all(l); }
};
struct UrlDeleter {
    void operator()(CURLU* u) const noexcept { curl_url_cleanup(u); }
};
struct CurlStringDeleter {
    void operator()(char* s) const noexcept { curl_free(s); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using HeaderSlist = std::unique_ptr<curl_slist, SlistDeleter>;
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;
using CurlString = std::unique_ptr<char, CurlStringDeleter>;

// Runs curl_global_init once per process, before any easy handle is made. A failed result is
// cached, so every later call throws again.
void ensureGlobalInit() {
    // Magic statics make this safe to reach from several threads at once.
    static const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (rc != CURLE_OK)
        throw TransportError(TransportError::Kind::Other, "libcurl could not be initialised", rc);
}

// Formats a duration for messages: whole seconds print without decimals, so 30000 ms gives "30 s"
// and 1500 ms gives "1.5 s".
std::string seconds(std::chrono::milliseconds ms) {
    char buf[32];
    if (ms.count() % 1000 == 0)
        std::snprintf(buf, sizeof buf, "%lld s", static_cast<long long>(ms.count() / 1000));
    else
        std::snprintf(buf, sizeof buf, "%.1f s", static_cast<double>(ms.count()) / 1000.0);
    return buf;
}

// The endpoint URL as it will be requested, with the host (and port, if one is given) used in
// every error message.
struct Target {
    std::string url;
    std::string host; // for messages: never the user info or query of the URL
    bool loopback = false;
};

bool isLoopbackHost(const std::string& host) {
    if (host == "localhost" || host == "[::1]")
        return true;
    // 127.0.0.0/8 written as a dotted IPv4 address.
    unsigned a = 0, b = 0, c = 0, d = 0;
    char tail = 0;
    return std::sscanf(host.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) == 4 && a == 127 && b < 256 &&
           c < 256 && d < 256;
}

// Joins the base URL and the endpoint path, lets libcurl parse the result, and enforces the scheme
// rules. Every failure is reported as a Config error.
Target checkTarget(const std::string& baseUrl, std::string_view path) {
    if (baseUrl.find('#') != std::string::npos)
        throw TransportError(TransportError::Kind::Config,
                             "The service base URL must not have a fragment (the part after #)");
    // The endpoint path goes before the query: ".../v1?api-version=1" gives
    // ".../v1/chat/completions?api-version=1".
    const std::size_t queryAt = baseUrl.find('?');
    std::string url = baseUrl.substr(0, queryAt);
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    url.append(path);
    if (queryAt != std::string::npos)
        url.append(baseUrl, queryAt);

    const UrlHandle u(curl_url());
    if (!u)
        throw std::bad_alloc();
    if (curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        throw TransportError(TransportError::Kind::Config, "The service base URL is not a valid URL");

    // Returns an empty string when a part is absent or cannot be read; the copy is taken before
    // curl_free releases libcurl's buffer.
    auto part = [&](CURLUPart which) {
        char* raw = nullptr;
        if (curl_url_get(u.get(), which, &raw, 0) != CURLUE_OK)
            return std::string();
        const CurlString owned(raw);
        return std::string(owned.get());
    };
    Target t;
    t.url = std::move(url);
    t.host = part(CURLUPART_HOST);
    t.loopback = isLoopbackHost(t.host);
    const std::string scheme = part(CURLUPART_SCHEME);
    // The scheme check reads the host before the port is appended, so its message names the bare
    // host.
    if (scheme == "http") {
        if (!t.loopback)
            throw TransportError(TransportError::Kind::Config,
                                 "Plain http:// is only allowed for a loopback host, not for " + t.host +
                                     "; use https://");
    } else if (scheme != "https") {
        throw TransportError(TransportError::Kind::Config,
                             "The service URL must start with https:// (scheme '" + scheme + "' given)");
    }
    const std::string port = part(CURLUPART_PORT);
    if (!port.empty())
        t.host += ":" + port;
    return t;
}

// The state shared by the write, header and progress callbacks for one exchange. Callbacks record
// why they stopped the transfer in abort, because libcurl itself reports only a generic code.
struct Transfer {
    const CancelToken* cancel = nullptr;
    Timeouts timeouts;
    CURL* handle = nullptr;

    std::size_t maxReplyBytes = 0;

    // The phase decides which no-progress limit applies: none while Connecting, timeouts.send
    // while Sending, timeouts.receive while Receiving.
    enum class Abort { None, Cancelled, Send, Receive, OutOfMemory, TooLarge } abort = Abort::None;
    enum class Phase { Connecting, Sending, Receiving } phase = Phase::Connecting;
    Clock::time_point lastProgress{};
    // Starting at -1, the first progress call, even one reporting zero bytes, registers as
    // movement and resets lastProgress.
    curl_off_t up = -1;
    curl_off_t down = -1;

    QByteArray statusText;
    QByteArray body;
};

// Returning fewer bytes than offered makes libcurl end the transfer with CURLE_WRITE_ERROR, and
// abort tells throwFailure why. Example: with a 10 MB limit and 9 MB held, a 2 MB chunk exceeds
// the 1 MB of room left and is refused.
size_t onWrite(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    const auto held = static_cast<std::size_t>(t->body.size());
    // The std::min keeps the subtraction from wrapping below zero when held already equals the
    // limit.
    if (bytes > t->maxReplyBytes - std::min(held, t->maxReplyBytes)) {
        t->abort = Transfer::Abort::TooLarge;
        return 0;
    }
    try {
        // Growth stops at the limit, so a cut reply never holds much more than the limit.
        if (const std::size_t want = held + bytes; want > static_cast<std::size_t>(t->body.capacity()))
            t->body.reserve(static_cast<qsizetype>(std::min(std::max(want, held * 2), t->maxReplyBytes)));
        t->body.append(data, static_cast<qsizetype>(bytes));
    } catch (const std::bad_alloc&) {
        t->abort = Transfer::Abort::OutOfMemory;
        return 0; // no exception may cross libcurl's C frames
    }
    return bytes;
}

// Keeps the reason phrase of the last status line; an interim "100 Continue" is followed by the real one.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    try {
        // An "HTTP/2 200" line has no second space, so the phrase becomes empty.
        const QByteArray line = QByteArray(data, static_cast<qsizetype>(bytes)).trimmed();
        if (line.startsWith("HTTP/")) {
            // "HTTP/1.1 404 Not Found": the phrase follows the second space.
            const qsizetype code = line.indexOf(' ');
            const qsizetype phrase = code < 0 ? -1 : line.indexOf(' ', code + 1);
            t->statusText = phrase < 0 ? QByteArray() : line.mid(phrase + 1).trimmed();
        }
    } catch (const std::bad_alloc&) {
        t->abort = Transfer::Abort::OutOfMemory;
        return 0;
    }
    return bytes;
}

// libcurl calls this often while data moves and about once a second when idle, which bounds the
// latency of a cancel and of our own no-progress limits.
// https://curl.se/libcurl/c/CURLOPT_XFERINFOFUNCTION.html
int onProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
    auto* t = static_cast<Transfer*>(user);
    if (t->cancel && t->cancel->cancelled()) {
        t->abort = Transfer::Abort::Cancelled;
        return 1;
    }
    const auto now = Clock::now();
    if (t->phase == Transfer::Phase::Connecting) {
        // Until the request starts going out, libcurl's connect time-out is in charge.
        curl_off_t pretransfer = 0;
        // A positive pretransfer time means the connection and TLS handshake are done and the
        // request has begun going out.
        if (curl_easy_getinfo(t->handle, CURLINFO_PRETRANSFER_TIME_T, &pretransfer) != CURLE_OK ||
            pretransfer <= 0)
            return 0;
        t->phase = Transfer::Phase::Sending;
        t->lastProgress = now;
    }
    // Bytes moving either way count as progress in both phases, so that a steady upload is never
    // taken for a silent server even if libcurl reports the upload size late.
    if (ulnow != t->up || dlnow != t->down) {
        t->up = ulnow;
        t->down = dlnow;
        t->lastProgress = now;
    }
    // Once the whole upload has been reported sent, the clock restarts and the receive limit takes
    // over, covering the server's think time.
    if (t->phase == Transfer::Phase::Sending && ulnow >= ultotal) {
        t->phase = Transfer::Phase::Receiving;
        t->lastProgress = now;
    }
    const bool sending = t->phase == Transfer::Phase::Sending;
    // The limit measures time since the last byte moved, not total time, so a slow but steady
    // stream never trips it.
    if (now - t->lastProgress > (sending ? t->timeouts.send : t->timeouts.receive)) {
        t->abort = sending ? Transfer::Abort::Send : Transfer::Abort::Receive;
        return 1;
    }
    return 0;
}

// An easy transfer looks for a cancel only when libcurl calls back, about once a second while the
// service is silent, and closing the window waits for the ask. Run through a multi handle that wakes
// every 50 ms to look, a cancel ends the exchange at once.
CURLcode performWatchingCancel(CURL* h, Transfer& transfer) {
    // If a multi handle cannot be created or joined, the easy interface runs the transfer instead,
    // and cancels are then seen only through onProgress.
    CURLM* multi = curl_multi_init();
    if (multi == nullptr)
        return curl_easy_perform(h);
    if (curl_multi_add_handle(multi, h) != CURLM_OK) {
        curl_multi_cleanup(multi);
        return curl_easy_perform(h);
    }
    CURLcode result = CURLE_OK;
    bool done = false;
    for (int running = 1; !done;) {
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            // CURLE_OUT_OF_MEMORY is used because there is no easy code for a failed multi
            // perform.
            result = CURLE_OUT_OF_MEMORY; // the only way libcurl's multi interface fails a perform
            break;
        }
        int left = 0;
        while (const CURLMsg* message = curl_multi_info_read(multi, &left))
            if (message->msg == CURLMSG_DONE) {
                // Only one handle is attached, so the first DONE message carries this transfer's
                // result.
                result = message->data.result;
                done = true;
            }
        if (done || running == 0)
            break;
        (void)curl_multi_poll(multi, nullptr, 0, 50, nullptr);
        // The cancel is checked after each poll, so it takes effect within about 50 ms even while
        // libcurl is idle.
        if (transfer.cancel && transfer.cancel->cancelled()) {
            transfer.abort = Transfer::Abort::Cancelled;
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
    }
    // The easy handle must leave the multi before either is cleaned up; the caller's CurlHandle
    // frees the easy handle later.
    curl_multi_remove_handle(multi, h);
    curl_multi_cleanup(multi);
    return result;
}

// Tab counts too (0x09 < 0x20), so a header value holding a tab is refused like one holding a line
// break.
bool holdsControlCharacter(std::string_view s) {
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F)
            return true;
    }
    return false;
}

// Gives 0 when the info is not available, which throwFailure reads as "that stage was never
// reached".
curl_off_t infoTime(CURL* h, CURLINFO what) {
    curl_off_t v = 0;
    return curl_easy_getinfo(h, what, &v) == CURLE_OK ? v : 0;
}

// Shows the limit in whole megabytes, rounded down: 10485760 bytes prints as 10 MB.
std::string replyTooLarge(const std::string& host, std::size_t limit) {
    return "The reply from " + host + " is larger than the limit of " + std::to_string(limit >> 20) +
           " MB ([service] maxReplyMB); it was cut off";
}

// Maps a failed libcurl code to a TransportError kind and message. detail is libcurl's error
// buffer; when it is empty, the generic text for the code is used instead.
[[noreturn]] void throwFailure(CURLcode rc, const Transfer& t, const Target& target, const char* detail) {
    using Kind = TransportError::Kind;
    const std::string why = detail[0] ? std::string(detail) : std::string(curl_easy_strerror(rc));
    const std::string& host = target.host;
    switch (rc) {
    // A callback abort and a refused write share this branch; abort says which one happened. None
    // falls through to the generic Other error.
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_WRITE_ERROR:
        switch (t.abort) {
        case Transfer::Abort::Cancelled:
            throw TransportError(Kind::Cancelled, "The request to " + host + " was cancelled", rc);
        case Transfer::Abort::Send:
            throw TransportError(Kind::Timeout,
                                 "Sending the request to " + host + " timed out after " +
                                     seconds(t.timeouts.send) + " without progress",
                                 rc);
        case Transfer::Abort::Receive:
            throw TransportError(Kind::Timeout,
                                 "Waiting for the reply from " + host + " timed out after " +
                                     seconds(t.timeouts.receive) + " without progress",
                                 rc);
        case Transfer::Abort::OutOfMemory:
            throw TransportError(Kind::Other, "The reply from " + host + " does not fit in memory", rc);
        case Transfer::Abort::TooLarge:
            throw TransportError(Kind::Other, replyTooLarge(host, t.maxReplyBytes), rc);
        case Transfer::Abort::None:
            break;
        }
        break;
    // libcurl raises this when a declared Content-Length exceeds CURLOPT_MAXFILESIZE_LARGE, before
    // onWrite sees any bytes.
    case CURLE_FILESIZE_EXCEEDED:
        throw TransportError(Kind::Other, replyTooLarge(host, t.maxReplyBytes), rc);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        throw TransportError(Kind::Resolve, "Could not resolve the host name of " + host + " (" + why + ")",
                             rc);
    case CURLE_COULDNT_CONNECT:
        throw TransportError(Kind::Connect, "Could not connect to " + host + " (" + why + ")", rc);
    // A combined connect timeout is split into stages by the times libcurl recorded. No
    // name-lookup time means resolving never finished; no pretransfer time means TCP or TLS never
    // finished.
    case CURLE_OPERATION_TIMEDOUT: {
        const std::string limit = seconds(t.timeouts.resolve + t.timeouts.connect);
        if (infoTime(t.handle, CURLINFO_NAMELOOKUP_TIME_T) <= 0)
            throw TransportError(Kind::Timeout,
                                 "Resolving the host name of " + host + " timed out after " + limit, rc);
        // libcurl's connect time covers the TLS handshake too, so the two cannot be told apart.
        if (infoTime(t.handle, CURLINFO_PRETRANSFER_TIME_T) <= 0)
            throw TransportError(
                Kind::Timeout, "Connecting to " + host + " (TCP and TLS handshake) timed out after " + limit,
                rc);
        throw TransportError(Kind::Timeout, "The exchange with " + host + " timed out (" + why + ")", rc);
    }
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
        throw TransportError(Kind::Tls, "The TLS connection to " + host + " failed (" + why + ")", rc);
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        throw TransportError(Kind::Reset,
                             "The connection to " + host +
                                 " was reset or closed before the whole reply arrived (" + why + ")",
                             rc);
    default:
        break;
    }
    throw TransportError(Kind::Other, "The exchange with " + host + " failed (" + why + ")", rc);
}

// Any option libcurl rejects stops the exchange with an Other error instead of going ahead with a
// partly configured handle.
template <typename T> void setOpt(CURL* h, CURLoption option, T value) {
    const CURLcode rc = curl_easy_setopt(h, option, value);
    if (rc != CURLE_OK)
        throw TransportError(TransportError::Kind::Other,
                             std::string("libcurl refused an option: ") + curl_easy_strerror(rc), rc);
}

} // namespace

TransportError::TransportError(Kind kind, const std::string& message, int nativeCode)
    : std::runtime_error(message)
    , kind_(kind)
    , nativeCode_(nativeCode) {}

// Short lowercase names for the error kinds; Other, and any value not listed, gives "other".
const char* kindName(TransportError::Kind kind) noexcept {
    switch (kind) {
    case TransportError::Kind::Config:
        return "config";
    case TransportError::Kind::Resolve:
        return "resolve";
    case TransportError::Kind::Connect:
        return "connect";
    case TransportError::Kind::Tls:
        return "tls";
    case TransportError::Kind::Timeout:
        return "timeout";
    case TransportError::Kind::Reset:
        return "reset";
    case TransportError::Kind::Cancelled:
        return "cancelled";
    case TransportError::Kind::Other:
        break;
    }
    return "other";
}

// Set but empty variables are ignored and the defaults stay in place.
ServiceConfig ServiceConfig::fromEnvironment() {
    ServiceConfig c;
    if (const char* url = std::getenv("OPENAI_BASE_URL"); url && *url)
        c.baseUrl = url;
    if (const char* ca = std::getenv("SSL_CERT_FILE"); ca && *ca)
        c.caFile = ca;
    return c;
}

namespace {

// One exchange: a POST of *body, or a GET when there is none.
HttpReply exchange(const ServiceConfig& config, std::string_view path, const HeaderList& headers,
                   const std::string_view* body, const CancelToken* cancel) {
    // The URL and CA bundle are checked before any libcurl state is created, so a configuration
    // mistake fails fast with a Config error.
    const Target target = checkTarget(config.baseUrl, path);
    // libcurl would only report a vague TLS failure for a bundle it cannot open.
    if (!config.caFile.empty() && !std::ifstream(config.caFile, std::ios::binary).is_open())
        throw TransportError(TransportError::Kind::Config,
                             "The CA bundle " + config.caFile + " cannot be read");

    HeaderSlist headerList;
    // curl_slist_append returns the list head; on failure the old list stays owned by headerList
    // and is freed normally.
    auto addHeader = [&](const std::string& line) {
        curl_slist* grown = curl_slist_append(headerList.get(), line.c_str());
        if (!grown)
            throw std::bad_alloc();
        (void)headerList.release(); // the grown list owns the old nodes
        headerList.reset(grown);
    };
    // Headers go out in the caller's order; each becomes a "name: value" line.
    for (const auto& [name, value] : headers) {
        // A line break in a value would smuggle extra headers into the request.
        if (holdsControlCharacter(name) || holdsControlCharacter(value))
            throw TransportError(TransportError::Kind::Config,
                                 "The request header " +
                                     (holdsControlCharacter(name) ? std::string("name") : name) +
                                     " holds a control character");
        std::string line = name;
        line.append(": ").append(value);
        addHeader(line);
    }
    // The whole body goes out at once; waiting for "100 Continue" only adds a round trip.
    addHeader("Expect:");

    ensureGlobalInit();
    const CurlHandle handle(curl_easy_init());
    if (!handle)
        throw TransportError(TransportError::Kind::Other, "libcurl could not create a request handle");
    CURL* h = handle.get();

    Transfer transfer;
    transfer.cancel = cancel;
    transfer.timeouts = config.timeouts;
    transfer.handle = h;
    transfer.maxReplyBytes = config.maxReplyBytes;
    // A cancel made before setup ends the call here, without touching the network.
    if (cancel && cancel->cancelled())
        throw TransportError(TransportError::Kind::Cancelled,
                             "The request to " + target.host + " was cancelled");

    // errorText, headerList and the body must stay alive until the transfer ends, because libcurl
    // keeps pointers to them rather than copies.
    char errorText[CURL_ERROR_SIZE] = {};
    setOpt(h, CURLOPT_ERRORBUFFER, errorText);
    setOpt(h, CURLOPT_URL, target.url.c_str());
    // Only https and http may be used; checkTarget has already limited plain http to loopback
    // hosts.
    setOpt(h, CURLOPT_PROTOCOLS_STR, "https,http");
    // NOSIGNAL keeps libcurl from using signals for its timeouts, which is needed when requests
    // run on several threads.
    setOpt(h, CURLOPT_NOSIGNAL, 1L);
    // The key and the ledger's rows never go in clear to a proxy: a local model server is reached
    // directly whatever http_proxy says. https elsewhere still goes through a proxy's CONNECT tunnel.
    if (target.loopback)
        setOpt(h, CURLOPT_PROXY, "");
    // Both this option and onWrite enforce the limit: this one refuses an oversized declared
    // length, and onWrite catches replies whose length was not declared.
    setOpt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(config.maxReplyBytes));
    if (body) {
        setOpt(h, CURLOPT_POST, 1L);
        setOpt(h, CURLOPT_POSTFIELDS, body->data());
        setOpt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    } else {
        setOpt(h, CURLOPT_HTTPGET, 1L);
    }
    setOpt(h, CURLOPT_HTTPHEADER, headerList.get());
    setOpt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    setOpt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!config.caFile.empty()) {
        setOpt(h, CURLOPT_CAINFO, config.caFile.c_str());
        setOpt(h, CURLOPT_CAPATH, static_cast<const char*>(nullptr)); // only the given bundle is trusted
    }
    // libcurl's single connect timeout covers name resolution, TCP and TLS, so the two configured
    // budgets are added together.
    setOpt(h, CURLOPT_CONNECTTIMEOUT_MS,
           static_cast<long>((config.timeouts.resolve + config.timeouts.connect).count()));
    setOpt(h, CURLOPT_WRITEFUNCTION, &onWrite);
    setOpt(h, CURLOPT_WRITEDATA, &transfer);
    setOpt(h, CURLOPT_HEADERFUNCTION, &onHeader);
    setOpt(h, CURLOPT_HEADERDATA, &transfer);
    setOpt(h, CURLOPT_NOPROGRESS, 0L);
    setOpt(h, CURLOPT_XFERINFOFUNCTION, &onProgress);
    setOpt(h, CURLOPT_XFERINFODATA, &transfer);

    // An HTTP error status is not a failure here; it comes back in the reply for the caller to
    // judge.
    const CURLcode rc = performWatchingCancel(h, transfer);
    if (rc != CURLE_OK)
        throwFailure(rc, transfer, target, errorText);

    HttpReply reply;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.status);
    reply.statusText = std::move(transfer.statusText);
    reply.body = std::move(transfer.body);
    return reply;
}

} // namespace

// A POST sends the given body, even when it is empty.
HttpReply postRequest(const ServiceConfig& config, std::string_view path, const HeaderList& headers,
                      std::string_view body, const CancelToken* cancel) {
    return exchange(config, path, headers, &body, cancel);
}

// Passing no body pointer makes exchange issue a GET.
HttpReply getRequest(const ServiceConfig& config, std::string_view path, const HeaderList& headers,
                     const CancelToken* cancel) {
    return exchange(config, path, headers, nullptr, cancel);
}

} // namespace ai
