/*
 * Builds a demo accounting database whose content depends only on Options. createDatabase makes an
 * empty file, runs the schema script from the Qt resources, lets fill insert every table from one
 * seeded generator, then runs the index script, and deletes the file if any of those steps throws.
 * fill writes lookup tables and the chart of accounts first, then balanced vouchers that pick from
 * that chart, then stock tables whose movements pick from items and contacts made just before,
 * committing between stages and in batches. ensureDatabase wraps createDatabase with a lock file
 * and a build-then-rename step, so runs that start together see either no file or a complete one.
 */
#include "demo/demo.h"

#include "ledger/connection.h"
#include "ledger/error.h"
#include "ledger/writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>

#include <array>
#include <chrono>
#include <vector>

namespace demo {

namespace {

// Reads a whole resource file as UTF-8 and throws ledger::Error when it cannot be opened, so a
// missing script stops the build before any rows are written.
QString resourceText(const QString& name) {
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly))
        throw ledger::Error(QStringLiteral("Missing resource %1").arg(name));
    return QString::fromUtf8(f.readAll());
}

// splitmix64: small, fast and the same everywhere, so a seed always gives the same database.
class Random {
public:
    // The whole sequence depends only on the seed. fill makes one instance per database, so the
    // order of calls to next decides every generated value.
    explicit Random(quint64 seed)
        : state_(seed) {}
    quint64 next() {
        quint64 z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Uniform in [lo, hi].
    int range(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<quint64>(hi - lo + 1)); }
    // range(0, 99) has 100 outcomes, so chance(8) is true for 0..7, which is 8 cases in 100.
    bool chance(int percent) { return range(0, 99) < percent; }

private:
    // Advanced by a fixed step on each next call, so no two calls share a state.
    quint64 state_;
};

// One fixed ledger account: sid is the code written to SUB.SID and later picked by vouchers, and
// type is the 1..5 class written to SUB.CID.
struct Account {
    const char* sid;
    int type;
    const char* name; // as the accounting system shows it; may be awkward on purpose
    const char* english;
};

// Account types 1..5: assets, liabilities, equity, revenue, expenses.
const std::array<Account, 36> kChart{{
    {"1101", 1, "الصندوق الرئيسي", "Main cash"},
    {"1102", 1, "البنك الأهلي - جاري", "National Bank current"},
    {"1103", 1, "بنك الراجحي", "Al Rajhi Bank"},
    {"1104", 1, "C:\\Petty\\Cash عهدة نقدية", "Petty cash"},
    {"1201", 1, "المخزون - المستودع الرئيسي", "Inventory main warehouse"},
    {"1202", 1, "المخزون - مستودع جدة", "Inventory Jeddah"},
    {"1203", 1, "المخزون - مستودع الدمام", "Inventory Dammam"},
    {"1301", 1, "ذمم العملاء", "Accounts receivable"},
    {"1401", 1, "مصروفات مدفوعة مقدماً", "Prepaid expenses"},
    {"1501", 1, "الأثاث والتجهيزات", "Furniture and fixtures"},
    {"1502", 1, "السيارات", "Vehicles"},
    {"2101", 2, "ذمم الموردين", "Accounts payable"},
    {"2102", 2, "المورد \"النور\" للتجارة", "Supplier \"Al Noor\" Trading"},
    {"2201", 2, "ضريبة القيمة المضافة المستحقة", "VAT payable"},
    {"2301", 2, "رواتب مستحقة", "Accrued salaries"},
    {"2401", 2, "قرض قصير الأجل", "Short-term loan"},
    {"3101", 3, "رأس المال", "Capital"},
    {"3201", 3, "الأرباح المحتجزة", "Retained earnings"},
    {"3301", 3, "جاري الشريك", "Partner current account"},
    {"4101", 4, "مبيعات - أغذية", "Sales food"},
    {"4102", 4, "مبيعات - إلكترونيات", "Sales electronics"},
    {"4103", 4, "مبيعات - قرطاسية", "Sales stationery"},
    {"4201", 4, "مردودات المبيعات", "Sales returns"},
    {"4301", 4, "إيرادات أخرى\r\nOther income", "Other income"},
    {"5101", 5, "تكلفة البضاعة المباعة", "Cost of goods sold"},
    {"5201", 5, "الرواتب والأجور", "Salaries and wages"},
    {"5202", 5, "الإيجار", "Rent"},
    {"5203", 5, "الكهرباء والماء", "Electricity and water"},
    {"5204", 5, "الاتصالات والإنترنت", "Telecom and internet"},
    {"5205", 5, "مصروفات النقل", "Transport"},
    {"5206", 5, "الصيانة", "Maintenance"},
    {"5207", 5, "الإعلان والتسويق", "Advertising"},
    {"5208", 5, "رسوم بنكية", "Bank charges"},
    {"5209", 5, "   ", "Unnamed expense"},
    {"5210", 5, "مصروفات متنوعة", "Sundry expenses"},
    {"5301", 5, "الاستهلاك", "Depreciation"},
}};

const std::array<const char*, 12> kFamilies{{"الشمري", "العتيبي", "القحطاني", "الحربي", "الزهراني", "الغامدي",
                                             "الدوسري", "المطيري", "Smith", "Khan", "Haddad", "Nasser"}};
const std::array<const char*, 6> kCompanyKinds{{"مؤسسة", "شركة", "متجر", "Trading Co.", "Stores", "Group"}};

// An id written as the ID column with its display name.
struct Named {
    int id;
    const char* name;
};
const std::array<Named, 4> kCategories{{{1, "أغذية"}, {2, "إلكترونيات"}, {3, "قرطاسية"}, {4, "منظفات"}}};
const std::array<Named, 12> kSubcategories{{{11, "أرز وحبوب"},
                                            {12, "زيوت"},
                                            {13, "مشروبات"},
                                            {21, "هواتف"},
                                            {22, "كابلات"},
                                            {23, "حواسيب"},
                                            {31, "ورق"},
                                            {32, "أقلام"},
                                            {33, "ملفات"},
                                            {41, "منظفات أرضيات"},
                                            {42, "صابون"},
                                            {43, "مناديل"}}};
// subcat is one of the kSubcategories ids, whose tens digit is the category id. priceCents is the
// base price, which fill multiplies for later variants.
struct Product {
    int subcat;
    const char* name;
    int priceCents;
};
const std::array<Product, 24> kProducts{{
    {11, "أرز بسمتي", 4500},
    {11, "عدس أحمر", 1200},
    {12, "زيت زيتون", 3900},
    {12, "زيت ذرة", 2100},
    {13, "ماء معدني", 250},
    {13, "عصير برتقال", 650},
    {21, "هاتف ذكي", 149900},
    {21, "سماعة بلوتوث", 19900},
    {22, "كابل HDMI 3\"", 3500},
    {22, "شاحن USB-C", 4900},
    {23, "حاسوب محمول", 349900},
    {23, "فأرة لاسلكية", 7900},
    {31, "ورق A4", 2200},
    {31, "دفتر ملاحظات", 900},
    {32, "قلم حبر أزرق", 150},
    {32, "قلم رصاص", 100},
    {33, "ملف A4\\أزرق", 450},
    {33, "حافظة أوراق\nمقوى", 1250},
    {41, "منظف أرضيات ليمون", 1850},
    {41, "معطر جو", 1500},
    {42, "صابون سائل", 990},
    {42, "صابون يدين", 650},
    {43, "مناديل ورقية", 1100},
    {43, "مناديل مبللة", 850},
}};
// Suffix for an item name, chosen by how many times fill has already cycled through kProducts.
const std::array<const char*, 4> kSizes{{"", " 1 كغ", " 5 كغ", " عبوة كبيرة"}};
const std::array<Named, 4> kDepartments{
    {{1, "المبيعات"}, {2, "المشتريات"}, {3, "الإدارة"}, {4, "Logistics"}}};
const std::array<Named, 5> kJobs{
    {{1, "مشروع الرياض"}, {2, "مشروع جدة"}, {3, "Project Alpha"}, {4, "عقد الصيانة"}, {5, "General"}}};
// The id is written as text, not as a number.
struct Site {
    const char* id;
    const char* name;
};
const std::array<Site, 3> kSites{
    {{"01", "المستودع الرئيسي - الرياض"}, {"02", "مستودع جدة"}, {"03", "مستودع الدمام"}}};

struct TransactionType {
    int id;
    const char* en;
    const char* ar;
};
const std::array<TransactionType, 6> kTransactionTypes{{{1, "Journal Voucher", "قيد يومية"},
                                                        {2, "Receipt Voucher", "سند قبض"},
                                                        {3, "Payment Voucher", "سند صرف"},
                                                        {4, "Sales Invoice", "فاتورة مبيعات"},
                                                        {5, "Purchase Invoice", "فاتورة مشتريات"},
                                                        {6, "Opening Balance", "قيد افتتاحي"}}};

// All tables above are UTF-8 literals, so every string goes through this decoder.
QString u(const char* s) {
    return QString::fromUtf8(s);
}

// Splits total (in cents) into parts >= 1 cent each.
std::vector<qint64> split(qint64 total, int parts, Random& rng) {
    // Every part starts at 1 cent, and only what is left above that is shared out. Example: total
    // 1000, parts 3 gives {1,1,1} and rest 997. If the first share drawn is 400, the second is
    // drawn from 0..597, and the last part takes the remainder.
    std::vector<qint64> out(static_cast<std::size_t>(parts), 1);
    qint64 rest = total - parts;
    for (int i = 0; i < parts - 1 && rest > 0; ++i) {
        const qint64 share = static_cast<qint64>(rng.next() % static_cast<quint64>(rest + 1));
        out[static_cast<std::size_t>(i)] += share;
        rest -= share;
    }
    // The last part absorbs whatever was not drawn, so the parts always add up to total exactly.
    out.back() += rest;
    return out;
}

// Every random value comes from one rng in a fixed order, so reordering statements or adding rng
// calls changes all later data for the same seed.
void fill(ledger::Writer& w, const Options& o) {
    Random rng(o.seed);
    using ledger::Value;
    // Wraps a UTF-8 literal as a bound text parameter.
    const auto text = [](const char* s) { return Value(u(s)); };

    {
        // Ids 1..5 match the type field of kChart and the CID written for customers and suppliers.
        auto p = w.prepare(u"INSERT INTO TCONVERT (SID, SNAME, ENAME) VALUES (?, ?, ?)");
        const std::array<std::array<const char*, 2>, 5> types{{{"الأصول", "Assets"},
                                                               {"الخصوم", "Liabilities"},
                                                               {"حقوق الملكية", "Equity"},
                                                               {"الإيرادات", "Revenue"},
                                                               {"المصروفات", "Expenses"}}};
        for (std::size_t i = 0; i < types.size(); ++i)
            p.execute({Value(qint64(i + 1)), text(types[i][0]), text(types[i][1])});
    }
    {
        auto p = w.prepare(u"INSERT INTO TRANSACTIONTYPE (ID, ENNAME, ARNAME) VALUES (?, ?, ?)");
        for (const auto& t : kTransactionTypes)
            p.execute({Value(qint64(t.id)), text(t.en), text(t.ar)});
    }

    // Chart of accounts: the fixed accounts, then customers (receivable) and suppliers (payable).
    struct AccountRef {
        QString sid;
        int type;
    };
    // Every account written to SUB, kept so that vouchers only ever reference existing codes. It
    // is never empty, because kChart alone adds 36 entries.
    std::vector<AccountRef> accounts;
    {
        auto p = w.prepare(u"INSERT INTO SUB (SID, CID, SNAME, ENAME) VALUES (?, ?, ?, ?)");
        for (const Account& a : kChart) {
            p.execute({text(a.sid), Value(qint64(a.type)), text(a.name), text(a.english)});
            accounts.push_back({u(a.sid), a.type});
        }
        for (int i = 0; i < o.customers; ++i) {
            // Two of every three extra accounts are customers. i = 2, 5, 8 and so on become
            // suppliers.
            const bool customer = i % 3 != 2;
            // Prefix 13 for customers and 21 for suppliers, then i + 10 padded to four digits.
            // Example: i = 0 gives 130010, and i = 2 gives 210012.
            const QString sid =
                QStringLiteral("%1%2").arg(customer ? u"13" : u"21").arg(i + 10, 4, 10, QLatin1Char('0'));
            // Cycles the kinds by i and the families by i * 7 + 3, so consecutive accounts get
            // different combinations. The trailing number keeps the names distinct.
            const QString name =
                QStringLiteral("%1 %2 %3")
                    .arg(u(kCompanyKinds[static_cast<std::size_t>(i) % kCompanyKinds.size()]))
                    .arg(u(kFamilies[static_cast<std::size_t>(i * 7 + 3) % kFamilies.size()]))
                    .arg(i + 1);
            p.execute({Value(sid), Value(qint64(customer ? 1 : 2)), Value(name),
                       Value(QStringLiteral("%1 %2").arg(customer ? u"Customer" : u"Supplier").arg(i + 1))});
            accounts.push_back({sid, customer ? 1 : 2});
        }
    }
    // Accounts are committed before any voucher refers to them.
    w.commit();

    // Balanced vouchers spread evenly over the period, 2 to 4 lines each.
    {
        auto p = w.prepare(u"INSERT INTO SACCOUNT (ID, VOUCHER, SID, ADATE, ATYPE, DEBIT2, CREDIT2, NOTES) "
                           u"VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        int written = 0;
        int voucher = 0;
        // A voucher needs at least two lines, so a request for fewer than two rows makes none.
        const int total = o.ledgerRows < 2 ? 0 : o.ledgerRows;
        while (written < total) {
            const int rest = total - written;
            int lines = std::min(rest, rng.range(2, 4));
            if (rest - lines == 1)
                ++lines; // never leave a single line for the last voucher
            ++voucher;
            // Spreads vouchers in order of their first row. Example: written 10000, days 730,
            // total 20000 gives day 365. The 64-bit product avoids overflow for large row counts.
            const auto dayIndex = static_cast<qint64>(written) * o.days / std::max(1, total);
            const QDate day = o.firstDay.addDays(dayIndex);
            const int type = rng.range(1, 5);
            const qint64 amount = rng.range(500, 2000000); // cents
            // Either one debit against several credits or the reverse. With 2 lines, both branches
            // give 1 and 1.
            const int debitLines = rng.chance(50) ? 1 : lines - 1;
            // Both sides split the same amount, so debits equal credits in every voucher. amount
            // is at least 500 cents, far above the at most 4 parts.
            const auto debits = split(amount, debitLines, rng);
            const auto credits = split(amount, lines - debitLines, rng);
            for (int l = 0; l < lines; ++l) {
                // Any account, fixed or generated, can appear on either side.
                const AccountRef& acc =
                    accounts[static_cast<std::size_t>(rng.range(0, static_cast<int>(accounts.size()) - 1))];
                const bool debit = l < debitLines;
                const qint64 cents = debit ? debits[static_cast<std::size_t>(l)]
                                           : credits[static_cast<std::size_t>(l - debitLines)];
                // The accounting system leaves the unused side empty now and then.
                const Value zeroOrNull = rng.chance(8) ? Value() : Value(0.0);
                // Stored in currency units. Example: 1234 cents becomes 12.34.
                const Value money(static_cast<double>(cents) / 100.0);
                ++written;
                // Row IDs run 1..total without gaps, and VOUCHER groups the lines of one balanced
                // entry.
                p.execute({Value(qint64(written)), Value(qint64(voucher)), Value(acc.sid), Value(day),
                           Value(qint64(type)), debit ? money : zeroOrNull, debit ? zeroOrNull : money,
                           Value(QStringLiteral("قيد رقم %1").arg(voucher))});
            }
            // Commits in batches of 5000 vouchers rather than holding every row in one
            // transaction.
            if (voucher % 5000 == 0)
                w.commit();
        }
    }
    w.commit();

    // Stock: categories, items, three warehouses and their movements.
    {
        auto cat = w.prepare(u"INSERT INTO CATEGORY (ID, NAME) VALUES (?, ?)");
        for (const auto& c : kCategories)
            cat.execute({Value(qint64(c.id)), text(c.name)});
        // The parent category is the tens digit of the id. Example: 22 belongs to category 2.
        auto sub = w.prepare(u"INSERT INTO SUBCATEGORY (ID, CATEGORY_ID, NAME) VALUES (?, ?, ?)");
        for (const auto& s : kSubcategories)
            sub.execute({Value(qint64(s.id)), Value(qint64(s.id / 10)), text(s.name)});
        auto dep = w.prepare(u"INSERT INTO DEPARTMENT (ID, NAME) VALUES (?, ?)");
        for (const auto& d : kDepartments)
            dep.execute({Value(qint64(d.id)), text(d.name)});
        auto job = w.prepare(u"INSERT INTO JOB (ID, NAME) VALUES (?, ?)");
        for (const auto& j : kJobs)
            job.execute({Value(qint64(j.id)), text(j.name)});
        auto site = w.prepare(u"INSERT INTO SITE (ID, NAME) VALUES (?, ?)");
        for (const auto& s : kSites)
            site.execute({text(s.id), text(s.name)});
        auto contact = w.prepare(u"INSERT INTO CONTACT (ID, NAME) VALUES (?, ?)");
        // At least one contact is made, matching the 1..max(1, customers) range of CONTACT_ID in
        // the movements below.
        for (int i = 0; i < std::max(1, o.customers); ++i)
            contact.execute(
                {Value(qint64(i + 1)),
                 Value(QStringLiteral("%1 %2")
                           .arg(u(kFamilies[static_cast<std::size_t>(i * 7 + 3) % kFamilies.size()]))
                           .arg(i + 1))});
    }
    struct ItemRef {
        QString code;
        qint64 priceCents;
    };
    std::vector<ItemRef> items;
    {
        auto p = w.prepare(
            u"INSERT INTO ITEMS (ITEM, DESCR1, CATEGORY_ID, SUBCAT_ID, PRICE) VALUES (?, ?, ?, ?, ?)");
        // At least one item is made, so the movement loop always has something to pick.
        for (int i = 0; i < std::max(1, o.items); ++i) {
            const Product& prod = kProducts[static_cast<std::size_t>(i) % kProducts.size()];
            // Counts the passes over kProducts. Example: i = 30 is product 6 in pass 1, so it gets
            // the kSizes[1] suffix and twice the base price. From pass 4 on, the pass number is
            // appended to keep names distinct.
            const auto variant = static_cast<std::size_t>(i) / kProducts.size();
            const QString code = QStringLiteral("P%1").arg(i + 1, 5, 10, QLatin1Char('0'));
            QString name = u(prod.name) + u(kSizes[variant % kSizes.size()]);
            if (variant >= kSizes.size())
                name += QStringLiteral(" %1").arg(variant);
            // Multiplies the base price by 1, 2 or 3, repeating every three passes.
            const qint64 price = prod.priceCents * static_cast<qint64>(1 + variant % 3);
            // One item without a description, as happens in real catalogues.
            const Value descr = i == 7 ? Value() : Value(name.left(50));
            // CATEGORY_ID and SUBCAT_ID both come from the product's subcategory. The description
            // is cut to 50 characters.
            p.execute({Value(code), descr, Value(qint64(prod.subcat / 10)), Value(qint64(prod.subcat)),
                       Value(static_cast<double>(price) / 100.0)});
            items.push_back({code, price});
        }
    }
    w.commit();
    {
        auto p = w.prepare(u"INSERT INTO STOCKTRANS (ID, TDATE, FTYPE, ITEM, SITE, DEPARTMENT_ID, JOB_ID, "
                           u"CONTACT_ID, QTY, TOTAL, CURRVALLC) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        // One of these five rates is drawn per movement. It scales TOTAL and is written as the
        // last column.
        const std::array<double, 5> rates{{1.0, 1.0, 1.0, 1.0, 0.2666}};
        for (int i = 0; i < o.stockRows; ++i) {
            const QDate day = o.firstDay.addDays(static_cast<qint64>(i) * o.days / std::max(1, o.stockRows));
            const int kind = rng.range(0, 99);
            // Draws 0..29 are Receipt, 30..49 Issue, 50..91 Sale and 92..99 Return.
            const char* ftype = kind < 30 ? "Receipt" : kind < 50 ? "Issue" : kind < 92 ? "Sale" : "Return";
            // Receipts and returns add stock and get a positive QTY. Issues and sales get a
            // negative one.
            const bool adds = kind < 30 || kind >= 92;
            const ItemRef& item =
                items[static_cast<std::size_t>(rng.range(0, static_cast<int>(items.size()) - 1))];
            // Receipts move larger quantities (20..500) than other kinds (1..40).
            const int qty = kind < 30 ? rng.range(20, 500) : rng.range(1, 40);
            const double rate = rates[static_cast<std::size_t>(rng.range(0, 4))];
            // Example: price 4500 cents, qty 10 and rate 1.0 give 450.0. The sign of qty is not
            // applied to TOTAL.
            const double total = static_cast<double>(item.priceCents * qty) / 100.0 * rate;
            p.execute({Value(qint64(i + 1)), Value(day), text(ftype), Value(item.code),
                       text(kSites[static_cast<std::size_t>(rng.range(0, 2))].id),
                       Value(qint64(rng.range(1, 4))),
                       rng.chance(20) ? Value() : Value(qint64(rng.range(1, 5))),
                       Value(qint64(rng.range(1, std::max(1, o.customers)))),
                       Value(static_cast<double>(adds ? qty : -qty)), Value(total), Value(rate)});
            // Commits every 20000 movements, as the vouchers do.
            if ((i + 1) % 20000 == 0)
                w.commit();
        }
    }
    w.commit();
}

} // namespace

// Falls back to a folder under the home directory when Qt reports no application data location,
// and creates the folder either way.
QString defaultDatabasePath() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dir.isEmpty())
        dir = QDir::homePath() + QStringLiteral("/.local/share/Zelmora");
    QDir().mkpath(dir);
    return dir + QStringLiteral("/demo.fdb");
}

void createDatabase(const QString& path, const Options& options) {
    // The SYSDBA user with an empty password and the WIN1256 character set are used for every demo
    // database.
    const ledger::ConnectionParams params{path, QStringLiteral("SYSDBA"), QString(),
                                          QStringLiteral("WIN1256")};
    // Runs before the try block, so a failure here leaves no file for the catch to remove.
    ledger::createDatabase(params, 8192, ledger::ForcedWrites::Off);
    // The index script runs only after all rows are inserted, and the final commit covers it.
    try {
        ledger::Writer w(params);
        w.executeScript(resourceText(QStringLiteral(":/demo/schema.sql")));
        fill(w, options);
        w.executeScript(resourceText(QStringLiteral(":/demo/indexes.sql")));
        w.commit();
    } catch (...) {
        // Removes the partly filled file before passing the same exception on.
        QFile::remove(path);
        throw;
    }
}

// An existing file is taken as complete, because the file only appears under path after a
// successful rename.
void ensureDatabase(const QString& path, const Options& options) {
    if (QFileInfo::exists(path))
        return;
    QDir().mkpath(QFileInfo(path).absolutePath());
    // First runs started together (the window and a scheduled run) take turns: the one that waited finds
    // the database complete. A lock whose owner is gone is taken over at once (QLockFile compares the
    // process it names); one that names no process, left by a run killed while writing it, once it is
    // older than any making of the database takes.
    QLockFile lock(path + QStringLiteral(".lock"));
    // Five minutes is the age after which a lock that names no process is treated as stale.
    lock.setStaleLockTime(std::chrono::minutes(5));
    // With no timeout set, lock() waits until the other process releases the lock.
    if (!lock.lock())
        throw ledger::Error(QStringLiteral("Cannot lock %1 to make the demo database").arg(lock.fileName()));
    // Checked again under the lock, because the run that held it may have just finished the
    // database.
    if (QFileInfo::exists(path))
        return;
    // Build beside the target and rename, so an interrupted run never leaves a half-filled database.
    const QString partial = path + QStringLiteral(".part");
    // Clears a .part file left by an earlier run that was killed, since createDatabase needs a
    // fresh path.
    QFile::remove(partial);
    createDatabase(partial, options);
    // The partial file is deleted if it cannot be moved, so no stray copy stays behind.
    if (!QFile::rename(partial, path)) {
        QFile::remove(partial);
        throw ledger::Error(QStringLiteral("Cannot move the demo database into place at %1").arg(path));
    }
}

void ensureIfNamed(const QString& database) {
    const QString demoPath = defaultDatabasePath();
    // Absolute paths are compared, so relative and absolute spellings of the demo path both match.
    // Other databases are left untouched.
    if (QFileInfo(database).absoluteFilePath() == QFileInfo(demoPath).absoluteFilePath())
        ensureDatabase(demoPath);
}

} // namespace demo
