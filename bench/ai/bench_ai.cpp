// Throughput of the wire text helpers and the reply parser, and the cost of one chat exchange
// against the local HTTPS test server beside the curl command-line tool posting the same body.
// Prints its figures; run it from a Release build: bench_ai [repetitions]

#include "ai/chat.h"
#include "tests/support/test_server.h"
#include "ai/wire_text.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryFile>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace Qt::StringLiterals;

// Rows shaped like the serializer's output, with the characters the escaping has to touch.
std::string rowSetText(std::size_t bytes) {
    const std::string row =
        u"{\"id\":\"10452\",\"account_type\":\"Asset\",\"account_name\":\"صندوق \\النقد\\ "
        u"\\\"main\\\"\r\nline two\",\"debit\":15320.50,\"credit\":0.00}"_s.toStdString();
    std::string text = "[";
    text.reserve(bytes + row.size() + 2);
    while (text.size() < bytes) {
        if (text.size() > 1)
            text += ',';
        text += row;
    }
    text += ']';
    return text;
}

template <typename F> double medianSeconds(int repetitions, F&& run) {
    std::vector<double> times;
    for (int i = 0; i < repetitions; ++i) {
        QElapsedTimer t;
        t.start();
        run();
        times.push_back(static_cast<double>(t.nsecsElapsed()) / 1e9);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

double megabytes(std::size_t bytes) {
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

volatile std::size_t sink = 0; // keeps the measured work from being optimised away

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;

    const std::string rows = rowSetText(20u << 20);
    std::printf("row set text: %.1f MB, median of %d runs\n", megabytes(rows.size()), reps);

    double s = medianSeconds(reps, [&] { sink = sink + ai::ChatEscape(rows).size(); });
    std::printf("ChatEscape           %8.0f MB/s\n", megabytes(rows.size()) / s);
    s = medianSeconds(reps, [&] { sink = sink + ai::JsonEscapeText(rows).size(); });
    std::printf("JsonEscapeText       %8.0f MB/s\n", megabytes(rows.size()) / s);
    s = medianSeconds(reps,
                      [&] { sink = sink + ai::buildChatBody("\"gpt-6-sol\"", "\"prompt\"", rows).size(); });
    std::printf("buildChatBody        %8.0f MB/s\n", megabytes(rows.size()) / s);

    const QByteArray rowsUtf8 = QByteArray::fromStdString(rows);
    s = medianSeconds(reps,
                      [&] { sink = sink + static_cast<std::size_t>(ai::DecodeUtf8Body(rowsUtf8).size()); });
    std::printf("DecodeUtf8Body       %8.0f MB/s\n", megabytes(rows.size()) / s);

    // A 1 MB reply whose content is an Arabic and English answer with escaped line breaks.
    QString content;
    while (content.toUtf8().size() < 1000000)
        content += u"الرصيد الختامي للحساب 1,250.00 \"debit\" \\ total\nNext line of the answer. "_s;
    const QString reply = QString::fromUtf8(testsupport::Reply::chat(content).body);
    const std::size_t replyBytes = static_cast<std::size_t>(reply.toUtf8().size());
    s = medianSeconds(
        reps, [&] { sink = sink + static_cast<std::size_t>(ai::ParseChatReply(reply, u'.').size()); });
    std::printf("ParseChatReply       %8.0f MB/s  (%.2f MB reply)\n", megabytes(replyBytes) / s,
                megabytes(replyBytes));

    // The whole exchange with a 5 MB body, against curl posting the same bytes to the same server.
    testsupport::TestServer server;
    ai::ServiceConfig config;
    config.baseUrl = server.baseUrl();
    config.caFile = server.caFile();
    // Escaping makes the body larger than the rows; size the rows so that the body is 5 MB.
    const double growth =
        double(ai::buildChatBody("\"gpt-6-sol\"", "\"prompt\"", rows).size()) / double(rows.size());
    const std::string exchangeRows = rowSetText(static_cast<std::size_t>((5u << 20) / growth));
    const std::string body = ai::buildChatBody("\"gpt-6-sol\"", "\"prompt\"", exchangeRows);
    const double ours = medianSeconds(reps, [&] {
        const ai::ChatOutcome o =
            ai::FetchClinicalNote(config, "sk-bench", "\"gpt-6-sol\"", "\"prompt\"", exchangeRows);
        if (o.status != 200)
            std::fprintf(stderr, "unexpected status %d\n", o.status);
    });
    // The transport alone, with the body built beforehand as curl gets it from its file.
    const ai::HeaderList headers{{"Authorization", "Bearer sk-bench"},
                                 {"Content-Type", "application/json; charset=utf-8"}};
    const double transport = medianSeconds(reps, [&] {
        sink = sink + static_cast<std::size_t>(
                          ai::postRequest(config, "/chat/completions", headers, body).body.size());
    });

    QTemporaryFile bodyFile;
    if (!bodyFile.open() ||
        bodyFile.write(body.data(), static_cast<qint64>(body.size())) != qint64(body.size()))
        return 1;
    bodyFile.flush();
    const QStringList curlArgs{u"-sS"_s,
                               u"--fail"_s,
                               u"--cacert"_s,
                               QString::fromStdString(server.caFile()),
                               u"-H"_s,
                               u"Authorization: Bearer sk-bench"_s,
                               u"-H"_s,
                               u"Content-Type: application/json; charset=utf-8"_s,
                               u"-H"_s,
                               u"Expect:"_s, // as FetchClinicalNote: no wait for "100 Continue"
                               u"--data-binary"_s,
                               u"@"_s + bodyFile.fileName(),
                               u"-o"_s,
                               u"/dev/null"_s,
                               u"-w"_s,
                               u"%{time_total}"_s,
                               QString::fromStdString(server.baseUrl() + "/chat/completions")};
    bool curlOk = true;
    std::vector<double> curlOwn; // curl's own time for the transfer, without its process start
    const double curl = medianSeconds(reps, [&] {
        QProcess p;
        p.start(u"curl"_s, curlArgs);
        curlOk = p.waitForFinished(60000) && p.exitCode() == 0 && curlOk;
        curlOwn.push_back(p.readAllStandardOutput().trimmed().toDouble());
    });
    std::sort(curlOwn.begin(), curlOwn.end());
    const double curlTransfer = curlOwn[curlOwn.size() / 2];
    const auto sent = server.requests();
    const bool sameBytes = sent.size() == 3 * static_cast<std::size_t>(reps) &&
                           sent.front().body == sent.back().body &&
                           sent.back().body.size() == qsizetype(body.size());
    std::printf("exchange, %.1f MB body%s\n", megabytes(body.size()),
                curlOk && sameBytes ? "" : "  [curl failed or sent other bytes]");
    std::printf("  FetchClinicalNote (escape, build, send, decode) %7.1f ms\n", ours * 1000);
    std::printf("  postRequest (send the built body)              %7.1f ms\n", transport * 1000);
    std::printf("  curl, by its own clock                         %7.1f ms\n", curlTransfer * 1000);
    std::printf("  curl, with its process start                   %7.1f ms\n", curl * 1000);
    std::printf("  ratio postRequest / curl                       %7.2f\n", transport / curlTransfer);
    std::printf("  ratio FetchClinicalNote / curl with start      %7.2f\n", ours / curl);
    return 0;
}
