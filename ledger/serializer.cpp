#include "ledger/serializer.h"

#include "base/utf8.h"
#include "ledger/error.h"
#include "ledger/query.h"
#include "ledger/query_p.h"

#include <QRegularExpression>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace ledger {

Separators Separators::fromLocale(const QLocale& locale) {
    Separators s;
    const QString point = locale.decimalPoint();
    if (!point.isEmpty())
        s.decimal = point.front();
    // Qt has no time separator of its own; take the one that follows the hours in the short format.
    const QString fmt = locale.timeFormat(QLocale::ShortFormat);
    const qsizetype h = fmt.indexOf(QRegularExpression(QStringLiteral("[hH]")));
    if (h >= 0) {
        qsizetype i = h;
        while (i < fmt.size() && (fmt[i] == u'h' || fmt[i] == u'H'))
            ++i;
        if (i < fmt.size() && !fmt[i].isLetter())
            s.time = fmt[i];
    }
    return s;
}

namespace {

using detail::Cell;
using detail::Column;

void appendUtf8(std::string& out, QChar c) {
    const char16_t u = c.unicode();
    if (u < 0x80) {
        out.push_back(static_cast<char>(u));
    } else {
        const QByteArray b = QString(c).toUtf8();
        out.append(b.constData(), static_cast<std::size_t>(b.size()));
    }
}

std::string utf8Of(QChar c) {
    std::string s;
    appendUtf8(s, c);
    return s;
}

void appendDigits(std::string& out, int value, int width) {
    char buf[16];
    auto res = std::to_chars(buf, buf + sizeof buf, value < 0 ? -value : value);
    const auto len = static_cast<int>(res.ptr - buf);
    if (value < 0)
        out.push_back('-');
    for (int i = len; i < width; ++i)
        out.push_back('0');
    out.append(buf, static_cast<std::size_t>(len));
}

void appendDate(std::string& out, const QDate& d) {
    appendDigits(out, d.year(), 4);
    out.push_back('-');
    appendDigits(out, d.month(), 2);
    out.push_back('-');
    appendDigits(out, d.day(), 2);
}

bool isBlank(const QString& s) {
    for (const QChar c : s)
        if (c.unicode() > 32)
            return false;
    return true;
}

// Only the start of a JPEG stream is checked: SOI followed by a marker.
bool hasJpegHeader(const QByteArray& b) {
    return b.size() >= 3 && static_cast<unsigned char>(b[0]) == 0xFF &&
           static_cast<unsigned char>(b[1]) == 0xD8 && static_cast<unsigned char>(b[2]) == 0xFF;
}

enum class Rule { UpdateAt, Date, LargeObject, Number, Text };

Rule ruleFor(const QString& lowerName, const Column& c) {
    if (lowerName == QLatin1String("updateat"))
        return Rule::UpdateAt;
    if (lowerName.contains(QLatin1String("date")))
        return Rule::Date;
    if (isLargeObject(c.def.kind))
        return Rule::LargeObject;
    if (c.def.kind != FieldKind::Text && c.def.name != QLatin1String("TOTIME"))
        return Rule::Number;
    return Rule::Text;
}

std::string keyFor(const QString& lowerName) {
    std::string key = "\"";
    for (const char c : lowerName.toStdString()) {
        if (c == '"')
            key.push_back('\\');
        key.push_back(c);
    }
    key += "\":";
    return key;
}

QString lowerAscii(const QString& s) {
    QString out = s;
    for (QChar& c : out)
        if (c.unicode() >= 'A' && c.unicode() <= 'Z')
            c = QChar(c.unicode() + 32);
    return out;
}

// The general way: 15 significant digits first, as the number formatting of the accounting tools
// does, so 2.675 rounds to 2.68 instead of following its binary neighbour down; then half up on
// those digits to hundredths.
void appendFixed2Digits(std::string& out, double value, std::string_view decimal) {
    char buf[64];
    const auto res =
        std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 14);
    std::string mantissa;
    const char* p = buf;
    for (; p < res.ptr && *p != 'e'; ++p)
        if (*p != '.')
            mantissa.push_back(*p);
    int exponent = 0;
    std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), res.ptr, exponent);
    const int intDigits = exponent + 1;
    const int keep = intDigits + 2; // digits down to the hundredths

    std::string hundredths; // the value in hundredths, as decimal digits
    if (keep >= 0) {
        const auto take = static_cast<std::size_t>(std::min<int>(keep, static_cast<int>(mantissa.size())));
        hundredths = mantissa.substr(0, take);
        if (keep > static_cast<int>(mantissa.size()))
            hundredths.append(static_cast<std::size_t>(keep) - mantissa.size(), '0');
        if (keep < static_cast<int>(mantissa.size()) && mantissa[static_cast<std::size_t>(keep)] >= '5') {
            int i = static_cast<int>(hundredths.size()) - 1;
            for (; i >= 0; --i) {
                auto& d = hundredths[static_cast<std::size_t>(i)];
                if (d == '9') {
                    d = '0';
                } else {
                    ++d;
                    break;
                }
            }
            if (i < 0)
                hundredths.insert(hundredths.begin(), '1');
        }
    }
    const std::size_t firstNonZero = hundredths.find_first_not_of('0');
    hundredths = firstNonZero == std::string::npos ? std::string() : hundredths.substr(firstNonZero);
    const bool zero = hundredths.empty();
    if (hundredths.size() < 3)
        hundredths.insert(0, 3 - hundredths.size(), '0');
    if (value < 0 && !zero)
        out.push_back('-');
    out.append(hundredths, 0, hundredths.size() - 2);
    out.append(decimal);
    out.append(hundredths, hundredths.size() - 2, 2);
}

// The same result without the digit string, where that is certain: below 1e9 the value times 100
// is within 6e-5 of its 15-digit form times 100, so unless it lies within 1e-3 of a half hundredth
// both round to the same whole number of hundredths.
bool appendFixed2Fast(std::string& out, double value, std::string_view decimal) {
    const double x = std::fabs(value);
    if (!(x < 1e9))
        return false;
    const double y = x * 100.0;
    const double whole = std::floor(y);
    const double fraction = y - whole;
    if (std::fabs(fraction - 0.5) < 1e-3)
        return false;
    const auto hundredths = static_cast<std::uint64_t>(whole) + (fraction > 0.5 ? 1u : 0u);
    if (value < 0 && hundredths != 0)
        out.push_back('-');
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, hundredths / 100);
    out.append(buf, static_cast<std::size_t>(res.ptr - buf));
    out.append(decimal);
    const auto cents = static_cast<char>(hundredths % 100);
    out.push_back(static_cast<char>('0' + cents / 10));
    out.push_back(static_cast<char>('0' + cents % 10));
    return true;
}

void appendFixed2(std::string& out, double value, std::string_view decimal) {
    if (std::isnan(value)) {
        out += "NAN";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-INF" : "INF";
        return;
    }
    if (!appendFixed2Fast(out, value, decimal))
        appendFixed2Digits(out, value, decimal);
}

// A text value as the text rule writes it from QString: a blank for blank text, else the text with
// each double quote made a blank.
void appendTextValue(std::string& out, QString text) {
    if (isBlank(text)) {
        out.push_back(' ');
        return;
    }
    text.replace(QLatin1Char('"'), QLatin1Char(' '));
    const QByteArray utf8 = text.toUtf8();
    out.append(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

// The text rule on UTF-8 bytes without going through QString, for bytes that QString would give back
// unchanged: well-formed UTF-8 that does not begin with a byte order mark, which QString::fromUtf8
// drops. False, and nothing written, for any other bytes.
bool appendUtf8Text(std::string& out, const char* text, std::size_t n) {
    const auto* b = reinterpret_cast<const unsigned char*>(text);
    if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF)
        return false;
    bool blank = true;
    std::size_t i = 0;
    for (; i < n && b[i] < 0x80; ++i)
        blank = blank && b[i] <= 0x20;
    if (i < n) {
        blank = false;
        if (!base::isWellFormedUtf8(std::string_view(text + i, n - i)))
            return false;
    }
    if (blank) {
        out.push_back(' ');
        return true;
    }
    const std::size_t start = out.size();
    out.append(text, n);
    for (char* q = out.data() + start;
         (q = static_cast<char*>(
              std::memchr(q, '"', out.size() - static_cast<std::size_t>(q - out.data())))) != nullptr;)
        *q++ = ' ';
    return true;
}

// The text rule on code page bytes through the code page's own UTF-8 table. False, and nothing
// written, when a byte stands for half a surrogate pair, which QString would join with its neighbour.
bool appendCodePageText(std::string& out, const CodePage& page, const char* text, std::size_t n) {
    const auto* b = reinterpret_cast<const unsigned char*>(text);
    bool blank = true;
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t c = page.character(b[i]);
        if (c >= 0xD800 && c <= 0xDFFF)
            return false;
        blank = blank && c <= 32;
    }
    if (blank) {
        out.push_back(' ');
        return true;
    }
    const std::size_t start = out.size();
    out.resize(start + 3 * n + 1); // each character whole in its 4-byte word
    char* o = out.data() + start;
    for (std::size_t i = 0; i < n; ++i) {
        if (page.character(b[i]) == u'"') {
            *o++ = ' ';
            continue;
        }
        std::memcpy(o, page.utf8(b[i]), 4);
        o += page.utf8Length(b[i]);
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
    return true;
}

// Stands in for a query's large objects where none can be read: while the rows are still arriving.
struct NoBlobs final : detail::BlobReader {
    QByteArray readBlob(Cell) const override {
        throw Error(QStringLiteral("No large object can be read here"));
    }
};

bool isNumeric(short sqltype) {
    switch (sqltype) {
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
    case SQL_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_BOOLEAN:
        return true;
    default:
        return false;
    }
}

// Writes the rows of one query, one JSON object each, into a RowSet's text. Works on the stored cells:
// the common columns (numbers, and text in UTF-8 or a one-byte code page) are written straight from
// their bytes, the rest as Field would read them.
class RowWriter {
public:
    RowWriter(const std::vector<Column>& columns, const CodePage& page, const Separators& seps,
              std::size_t expectedRows, RowSet& result)
        : page_(page)
        , decimal_(utf8Of(seps.decimal))
        , time_(seps.time)
        , result_(result) {
        for (const Column& c : columns) {
            const QString lower = lowerAscii(c.def.name);
            Member m{&c, ruleFor(lower, c), keyFor(lower), Write::Value};
            const bool text = c.sqltype == SQL_TEXT || c.sqltype == SQL_VARYING;
            if (m.rule == Rule::Number && isNumeric(c.sqltype))
                m.write = Write::Number;
            else if (m.rule == Rule::Text && text)
                m.write = c.decoding == detail::Decoding::CodePage && !page.isUtf8() ? Write::CodePageText
                                                                                     : Write::Utf8Text;
            members_.push_back(std::move(m));
        }
        cells_.resize(members_.size());
        // Room for the rows in one go: pages reserved but never written cost no memory.
        constexpr std::size_t kMaxReserve = std::size_t{64} << 20;
        result_.text.reserve(std::min(kMaxReserve, expectedRows * (16 + members_.size() * 24) + 2));
        result_.text.push_back('[');
    }

    // Appends the row that starts at row, or nothing when one of its values cannot be read as its rule
    // asks (the row is dropped).
    void write(const char* row, const detail::BlobReader& blobs) {
        for (Cell& cell : cells_)
            cell = detail::RowStore::nextCell(row);
        std::string& out = result_.text;
        const std::size_t start = out.size();
        try {
            if (!firstRow_)
                out.push_back(',');
            out.push_back('{');
            bool firstMember = true;
            for (std::size_t i = 0; i < members_.size(); ++i) {
                const Member& m = members_[i];
                const Cell cell = cells_[i];
                if (m.rule == Rule::LargeObject) {
                    // One that cannot be read, or holds no picture, leaves out this member only.
                    QByteArray b64;
                    try {
                        const QByteArray bytes = detail::valueBlob(*m.column, cell, blobs);
                        if (!bytes.isEmpty() && !hasJpegHeader(bytes))
                            continue;
                        result_.lastPicture = bytes;
                        b64 = StreamToBase64(bytes);
                    } catch (const std::exception&) {
                        continue;
                    }
                    startMember(out, m, firstMember);
                    out.push_back('"');
                    if (b64.trimmed().isEmpty())
                        out.push_back(' ');
                    else
                        out.append(b64.constData(), static_cast<std::size_t>(b64.size()));
                    out.push_back('"');
                    continue;
                }
                startMember(out, m, firstMember);
                writeValue(out, m, cell, blobs);
            }
            out.push_back('}');
            firstRow_ = false;
        } catch (const std::exception&) {
            out.resize(start);
        }
    }

    void close() {
        std::string& out = result_.text;
        out.push_back(']');
        if (out.capacity() - out.size() > (std::size_t{1} << 20) && out.size() < out.capacity() / 2)
            out.shrink_to_fit();
    }

private:
    enum class Write { Value, Number, Utf8Text, CodePageText };
    struct Member {
        const Column* column;
        Rule rule;
        std::string key; // "\"name\":"
        Write write;
    };

    static void startMember(std::string& out, const Member& m, bool& firstMember) {
        if (!firstMember)
            out.push_back(',');
        firstMember = false;
        out += m.key;
    }

    void writeValue(std::string& out, const Member& m, Cell cell, const detail::BlobReader& blobs) const {
        const Column& c = *m.column;
        switch (m.write) {
        case Write::Number:
            appendFixed2(out, detail::cellNumber(c, cell, page_), decimal_);
            return;
        case Write::Utf8Text:
        case Write::CodePageText: {
            out.push_back('"');
            const auto n = static_cast<std::size_t>(std::max(cell.length, 0));
            const bool done = m.write == Write::Utf8Text ? appendUtf8Text(out, cell.data, n)
                                                         : appendCodePageText(out, page_, cell.data, n);
            if (!done)
                appendTextValue(out, detail::decodeText(c, cell.data, cell.length, page_));
            out.push_back('"');
            return;
        }
        case Write::Value:
            break;
        }
        switch (m.rule) {
        case Rule::UpdateAt: {
            const QDateTime dt = detail::cellDateTime(c, cell, page_);
            out.push_back('"');
            appendDate(out, dt.date());
            out.push_back(' ');
            appendDigits(out, dt.time().hour(), 2);
            appendUtf8(out, time_);
            appendDigits(out, dt.time().minute(), 2);
            out.push_back('"');
            return;
        }
        case Rule::Date:
            out.push_back('"');
            appendDate(out, detail::cellDateTime(c, cell, page_).date());
            out.push_back('"');
            return;
        case Rule::Number: {
            const QString text = detail::valueText(c, cell, page_, blobs);
            appendFixed2(out, text.isEmpty() ? 0.0 : detail::cellNumber(c, cell, page_), decimal_);
            return;
        }
        case Rule::Text:
            out.push_back('"');
            appendTextValue(out, detail::valueText(c, cell, page_, blobs));
            out.push_back('"');
            return;
        case Rule::LargeObject:
            return; // written by the caller
        }
    }

    const CodePage& page_;
    std::string decimal_;
    QChar time_;
    RowSet& result_;
    std::vector<Member> members_;
    std::vector<Cell> cells_;
    bool firstRow_ = true;
};

// Serializes the rows on a thread of its own while the query's thread fetches the next ones, so the
// text is ready about when the last row is. Not for large objects, which can only be read once the
// fetch is over; those rows are left to the caller.
class FollowingWriter final : public detail::FetchObserver {
public:
    FollowingWriter(const Separators& seps, std::size_t expectedRows, RowSet& result, TextSink* sink)
        : seps_(seps)
        , expectedRows_(expectedRows)
        , result_(result)
        , sink_(sink) {}
    ~FollowingWriter() { finished(); }
    FollowingWriter(const FollowingWriter&) = delete;
    FollowingWriter& operator=(const FollowingWriter&) = delete;

    void started(const std::vector<Column>& columns, const CodePage& page) override {
        // Again after a failed fetch, when the query reads once more on a fresh attachment.
        writer_.reset();
        result_ = RowSet{};
        written_ = 0;
        done_ = false;
        pending_.clear();
        error_ = nullptr;
        if (sink_)
            sink_->restarted();
        if (std::any_of(columns.begin(), columns.end(),
                        [](const Column& c) { return c.sqltype == SQL_BLOB; }))
            return;
        writer_.emplace(columns, page, seps_, expectedRows_, result_);
        worker_ = std::jthread([this] { run(); });
    }

    void fetched(const char* const* rowStarts, std::size_t count) override {
        if (!worker_.joinable())
            return;
        {
            const std::lock_guard lock(mutex_);
            pending_.insert(pending_.end(), rowStarts, rowStarts + count);
        }
        ready_.notify_one();
    }

    void finished() noexcept override {
        if (!worker_.joinable())
            return;
        {
            const std::lock_guard lock(mutex_);
            done_ = true;
        }
        ready_.notify_one();
        worker_.join();
    }

    // After the fetch: the writer that holds the rows written so far, if the rows were followed.
    [[nodiscard]] RowWriter* writer() { return writer_ ? &*writer_ : nullptr; }
    [[nodiscard]] std::size_t written() const { return written_; }
    void rethrow() const {
        if (error_)
            std::rethrow_exception(error_);
    }

private:
    void run() noexcept {
        try {
            const NoBlobs noBlobs;
            std::vector<const char*> batch;
            for (;;) {
                {
                    std::unique_lock lock(mutex_);
                    ready_.wait(lock, [this] { return !pending_.empty() || done_; });
                    if (pending_.empty())
                        return;
                    batch.swap(pending_);
                }
                for (const char* row : batch)
                    writer_->write(row, noBlobs);
                written_ += batch.size();
                batch.clear();
                if (sink_)
                    sink_->written(result_.text);
            }
        } catch (...) {
            // Rethrown on the query's thread once this one has ended.
            error_ = std::current_exception();
        }
    }

    Separators seps_;
    std::size_t expectedRows_;
    RowSet& result_;
    TextSink* sink_;
    std::optional<RowWriter> writer_;
    std::size_t written_ = 0;
    std::exception_ptr error_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<const char*> pending_;
    bool done_ = false;
    std::jthread worker_; // last: ends before what it uses
};

} // namespace

void appendFixed2(std::string& out, double value, QChar decimal) {
    appendFixed2(out, value, utf8Of(decimal));
}

void appendText(std::string& out, const QString& text) {
    appendTextValue(out, text);
}

QByteArray StreamToBase64(QByteArrayView bytes) {
    const QByteArray plain = QByteArray(bytes.data(), bytes.size()).toBase64();
    constexpr qsizetype kLine = 76;
    QByteArray out;
    out.reserve(plain.size() + (plain.size() / kLine + 1) * 2);
    // A line is full once 57 input bytes are encoded; a last line that reaches 76 characters only
    // through its padding is not followed by a separator.
    const bool endsOnFullLine = bytes.size() % 57 == 0;
    for (qsizetype pos = 0; pos < plain.size(); pos += kLine) {
        const qsizetype len = std::min(kLine, plain.size() - pos);
        out.append(plain.constData() + pos, len);
        const bool last = pos + len == plain.size();
        if (len == kLine && (!last || endsOnFullLine))
            out.append("\r\n", 2);
    }
    return out;
}

RowSet serializeRows(Query& query, const Separators& seps, TextSink* sink) {
    RowSet result;
    const auto expectedRows = static_cast<std::size_t>(query.rowLimit());
    FollowingWriter following(seps, expectedRows, result, sink);
    detail::QueryAccess::open(query, following);
    following.rethrow();
    struct Closer {
        Query& q;
        ~Closer() { q.close(); }
    } closer{query};

    const int n = query.rowCount();
    RowWriter* writer = following.writer();
    std::optional<RowWriter> own;
    if (!writer) // opened before, or rows with large objects
        writer = &own.emplace(detail::QueryAccess::columns(query), detail::QueryAccess::codePage(query), seps,
                              static_cast<std::size_t>(n), result);
    const detail::RowStore& rows = detail::QueryAccess::rows(query);
    const detail::BlobReader& blobs = detail::QueryAccess::blobs(query);
    constexpr std::size_t kSinkEvery = 1024; // rows
    for (auto r = following.written(); r < static_cast<std::size_t>(n); ++r) {
        writer->write(rows.rowStarts()[r], blobs);
        if (sink && (r + 1) % kSinkEvery == 0)
            sink->written(result.text);
    }
    if (sink)
        sink->written(result.text);
    writer->close();
    result.count = n;
    return result;
}

} // namespace ledger
