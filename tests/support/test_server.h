#pragma once

// A local HTTPS server that stands in for the remote AI service in tests and benchmarks.
//
//   testsupport::TestServer server;                   // 127.0.0.1, free port, fresh test CA
//   server.enqueue(testsupport::Reply::chat("Hello")); // replies are used in order, one per connection
//   ai::ServiceConfig config;
//   config.baseUrl = server.baseUrl();                // "https://127.0.0.1:<port>/v1"
//   config.caFile = server.caFile();                  // trust only the test CA
//   ... run the code under test ...
//   server.requests().front().body                    // what the client sent, byte for byte
//
// The server runs on its own thread and serves one connection at a time, one request per
// connection ("Connection: close"). Certificates are made with the openssl command-line tool in a
// temporary folder at start. The destructor stops it promptly, also while a reply is held back.
// While a server exists, SIGPIPE is ignored by the process so that a client hanging up cannot kill it.

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

struct Header {
    QByteArray name;
    QByteArray value;
};

struct Reply {
    enum class Kind {
        Normal,         // status line, headers and the whole body, then a clean close
        CutOff,         // the headers, then only the first cutAfter bytes of the body and a clean close
        NeverAnswer,    // reads the request, then waits until the client hangs up
        Reset,          // reads the request, then drops the connection with a TCP reset
        Trickle,        // the body in pieces of trickleChunk bytes, one piece every trickleInterval
        NeverHandshake, // accepts the TCP connection but never answers the TLS handshake
        StallUpload,    // reads the request headers but never the body, so the client's upload stalls
    };

    Kind kind = Kind::Normal;
    int status = 200;
    QList<Header> headers; // sent besides Content-Length and "Connection: close"
    QByteArray body;
    bool contentLength = true; // false: no Content-Length, the body ends where the connection closes
    qsizetype cutAfter = 0;
    qsizetype trickleChunk = 1;
    std::chrono::milliseconds trickleInterval{100};

    // A reply with "Content-Type: application/json" and the given status and body.
    [[nodiscard]] static Reply json(int status, QByteArray body);
    // A 200 chat completion whose first choice's message content is the given text.
    [[nodiscard]] static Reply chat(const QString& content);
    [[nodiscard]] static Reply withKind(Kind kind, Reply base = json(200, "{}"));
};

struct RecordedRequest {
    QByteArray method;
    QByteArray target; // as in the request line, e.g. "/v1/chat/completions"
    QList<Header> headers;
    QByteArray body;

    // The first header of that name (compared without case), or a null QByteArray.
    [[nodiscard]] QByteArray header(const QByteArray& name) const;
};

class TestServer {
public:
    enum class Certificate {
        Trusted,   // the server's certificate is signed by the CA in caFile()
        Untrusted, // signed by another CA, so a client trusting caFile() must refuse it
    };

    // Throws std::runtime_error when the certificates cannot be made or the port cannot be opened.
    explicit TestServer(Certificate certificate = Certificate::Trusted);
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    [[nodiscard]] quint16 port() const;
    [[nodiscard]] std::string baseUrl() const; // https://127.0.0.1:<port>/v1
    [[nodiscard]] std::string caFile() const;  // PEM file of the test CA

    // Replies are taken in order, one per accepted connection; when none is queued the default
    // reply (a chat completion saying "OK") is sent.
    void enqueue(Reply reply);
    void setDefaultReply(Reply reply);

    // Drops the queued replies and the recorded requests, e.g. between test functions.
    void reset();

    // Every request read completely so far, in order (thread-safe copy).
    [[nodiscard]] std::vector<RecordedRequest> requests() const;
    // Connections accepted so far, including those that never finished a request.
    [[nodiscard]] int connections() const;

private:
    class Impl;
    std::unique_ptr<Impl> d_;
};

} // namespace testsupport
