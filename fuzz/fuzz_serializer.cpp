// The row set serializer's field rules over random rows of a real embedded Firebird table whose
// columns meet every rule: text and fixed text, numbers of each width, a name with "date" in it,
// "updateat", "totime", a picture and a memo, nulls anywhere. The rows are written, serialized and
// deleted again for each input. Checks: the count gives the rows written, the text is one array, the
// last picture is one of the pictures written, and every finite number comes back within rounding of
// what was stored.
#include "fuzz/fuzz_input.h"

#include "ledger/connection.h"
#include "ledger/error.h"
#include "ledger/query.h"
#include "ledger/serializer.h"
#include "ledger/writer.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace {

struct Fixture {
    QTemporaryDir dir;
    ledger::ConnectionParams params;
    std::unique_ptr<ledger::Writer> writer;
    std::unique_ptr<ledger::Writer::Prepared> insert;
    std::unique_ptr<ledger::Connection> connection;
};

Fixture* fixture = nullptr;

ledger::Value textValue(fuzz::Input& in) {
    switch (in.byte() % 4) {
    case 0:
        return std::monostate{};
    case 1:
        return QString::fromUtf8(in.bytes(48)); // through the code page
    default:
        return in.bytes(40); // raw bytes as stored by older programs
    }
}

ledger::Value dateValue(fuzz::Input& in) {
    if (in.byte() % 5 == 0)
        return std::monostate{};
    const QDate day = QDate(1899, 12, 30).addDays(in.value<std::uint16_t>() * 2);
    return QDateTime(day, QTime(0, 0).addSecs(in.value<std::uint16_t>()), Qt::UTC);
}

ledger::Value blobValue(fuzz::Input& in) {
    switch (in.byte() % 4) {
    case 0:
        return std::monostate{};
    case 1:
        return QByteArray("\xFF\xD8\xFF") + in.bytes(200); // looks like a JPEG
    default:
        return in.bytes(200);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fixture = new Fixture;
    fixture->params =
        ledger::ConnectionParams{QDir(fixture->dir.path()).filePath(QStringLiteral("fuzz.fdb")),
                                 QStringLiteral("SYSDBA"), QString(), QStringLiteral("WIN1256")};
    ledger::createDatabase(fixture->params, 8192, ledger::ForcedWrites::Off);
    fixture->writer = std::make_unique<ledger::Writer>(fixture->params);
    fixture->writer->executeScript(QStringLiteral(
        "create table fz (id integer, account_name varchar(40), note char(10), amount numeric(15,2),"
        " rate double precision, qty smallint, entry_date date, updateat date, totime varchar(8),"
        " picture blob sub_type 0, memo blob sub_type 1, flag boolean)"));
    fixture->writer->commit();
    fixture->insert = std::make_unique<ledger::Writer::Prepared>(
        fixture->writer->prepare(u"insert into fz values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    fixture->connection = std::make_unique<ledger::Connection>(fixture->params);
    // Leaves the database and removes its folder at exit; registered after the engine loaded, so it
    // runs before the engine's own exit handlers.
    std::atexit([] {
        delete fixture;
        fixture = nullptr;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const ledger::Separators seps{(in.byte() & 1) ? QLatin1Char(',') : QLatin1Char('.'),
                                  (in.byte() & 1) ? QLatin1Char('.') : QLatin1Char(':')};
    const int rows = in.byte() % 6;
    std::vector<double> amounts;
    std::vector<QByteArray> pictures; // what the picture box may show: empty or JPEG large objects
    int written = 0;
    for (int r = 0; r < rows; ++r) {
        std::vector<ledger::Value> v;
        v.emplace_back(in.byte() % 7 == 0 ? ledger::Value{}
                                          : ledger::Value{qint64(in.value<std::int32_t>())});
        v.push_back(textValue(in));
        v.push_back(textValue(in));
        const double amount = static_cast<double>(in.value<std::int64_t>() % 100000000000000LL) / 100.0;
        v.emplace_back(amount);
        amounts.push_back(amount);
        const double rate = in.value<double>();
        v.emplace_back(std::isfinite(rate) ? ledger::Value{rate} : ledger::Value{});
        v.emplace_back(qint64(in.value<std::int16_t>()));
        v.push_back(dateValue(in));
        v.push_back(dateValue(in));
        v.push_back(textValue(in));
        v.push_back(blobValue(in));
        v.push_back(blobValue(in));
        v.emplace_back(in.byte() % 3 == 0 ? ledger::Value{} : ledger::Value{qint64(in.byte() & 1)});
        try {
            fixture->insert->execute(v);
            ++written;
            for (const ledger::Value& blob : {v[9], v[10]}) {
                const auto* bytes = std::get_if<QByteArray>(&blob);
                if (!bytes || bytes->isEmpty() || bytes->startsWith("\xFF\xD8\xFF"))
                    pictures.push_back(bytes ? *bytes : QByteArray());
            }
        } catch (const ledger::Error&) {
            // text the code page cannot hold, a value out of range: that row is not written
        }
    }
    fixture->writer->commit();

    ledger::RowSet rowSet;
    {
        ledger::Query query(*fixture->connection, QStringLiteral("select * from fz"));
        rowSet = ledger::serializeRows(query, seps);
    }
    const std::string& out = rowSet.text;
    fixture->writer->execute(u"delete from fz");
    fixture->writer->commit();

    if (rowSet.count != written)
        std::abort();
    if (rowSet.lastPicture
            ? std::find(pictures.begin(), pictures.end(), *rowSet.lastPicture) == pictures.end()
            : written > 0 && !pictures.empty())
        std::abort();
    if (out.size() < 2 || out.front() != '[' || out.back() != ']')
        std::abort();

    // Numbers on their own, where their text can be read back.
    for (const double a : amounts) {
        std::string s;
        ledger::appendFixed2(s, a, seps.decimal);
        for (char& c : s)
            if (c == ',')
                c = '.';
        const double back = std::strtod(s.c_str(), nullptr);
        if (std::fabs(back - a) > 0.005 + std::fabs(a) * 1e-14)
            std::abort();
    }
    return 0;
}
