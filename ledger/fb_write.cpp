// The write side of the private Firebird layer, linked only into ledger_writer.

#include "ledger/fb.h"

namespace ledger::detail {

// Creates the database file at the UTF-8 path and attaches to it in one call; the parameter
// buffer's length is passed as a short, so it must fit one.
Attachment Attachment::create(const QString& database, const QByteArray& dpb) {
    prepareEnvironment();
    Status st{};
    Attachment a;
    const QByteArray path = database.toUtf8();
    isc_create_database(st, 0, path.constData(), &a.h_, static_cast<short>(dpb.size()), dpb.constData(),
                        kDialect);
    check(st);
    return a;
}

void Attachment::dropDatabase() {
    Status st{};
    isc_drop_database(st, &h_);
    check(st);
    // Zeroed after the drop so the object no longer refers to a database that is gone.
    h_ = 0;
}

Transaction Transaction::startWrite(Attachment& db) {
    // A read-write snapshot (concurrency) transaction that waits on a lock conflict instead of
    // failing at once.
    static const char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_concurrency, isc_tpb_wait};
    return start(db, tpb, static_cast<short>(sizeof tpb));
}

void Transaction::commit() {
    Status st{};
    isc_commit_transaction(st, &h_);
    check(st);
    h_ = 0;
}

ISC_QUAD Blob::write(Attachment& db, Transaction& tr, const QByteArray& bytes) {
    Status st{};
    Blob b;
    ISC_QUAD id{};
    isc_create_blob2(st, db.handle(), tr.handle(), &b.h_, &id, 0, nullptr);
    check(st);
    // isc_put_segment takes an unsigned short length, so the bytes go in segments of at most
    // 32768: 70000 bytes are sent as 32768, 32768 and 4464. An empty array writes no segment and
    // yields an empty blob.
    for (qsizetype pos = 0; pos < bytes.size(); pos += 32768) {
        const auto len = static_cast<unsigned short>(qMin<qsizetype>(32768, bytes.size() - pos));
        isc_put_segment(st, &b.h_, len, bytes.constData() + pos);
        check(st);
    }
    isc_close_blob(st, &b.h_);
    check(st);
    // Zeroed after closing so the Blob holds no closed handle.
    b.h_ = 0;
    return id;
}

} // namespace ledger::detail
