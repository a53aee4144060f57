#include "figures/facts.h"

#include "figures/figure_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace figures {
namespace {

// One member of a row object: a text or a number.
struct Member {
    std::string_view key;
    bool text = false;
    std::string_view value; // text members, without quotes, escapes as written
    double number = 0.0;
};

// Reads the flat objects of the serializer's and the summary's arrays. Amounts carry the locale's
// decimal separator, so a comma may stand inside a number; keys always start with a quote, which tells
// the two commas apart.
class ObjectReader {
public:
    ObjectReader(std::string_view text, std::string decimal)
        : s_(text)
        , decimal_(std::move(decimal)) {
        skipSpace();
        if (pos_ < s_.size() && s_[pos_] == '[')
            ++pos_;
    }

    // The next object's members; false at the end of the array or at text it cannot read.
    bool next(std::vector<Member>& members) {
        members.clear();
        skipSpace();
        if (pos_ < s_.size() && s_[pos_] == ',')
            ++pos_;
        skipSpace();
        if (pos_ >= s_.size() || s_[pos_] != '{')
            return false;
        ++pos_;
        for (;;) {
            skipSpace();
            if (pos_ >= s_.size())
                return false;
            if (s_[pos_] == '}') {
                ++pos_;
                return true;
            }
            if (s_[pos_] == ',') {
                ++pos_;
                continue;
            }
            Member m;
            if (!readString(m.key))
                return false;
            skipSpace();
            if (pos_ >= s_.size() || s_[pos_] != ':')
                return false;
            ++pos_;
            skipSpace();
            if (pos_ >= s_.size())
                return false;
            const char c = s_[pos_];
            if (c == '"') {
                m.text = true;
                if (!readString(m.value))
                    return false;
                members.push_back(m);
            } else if (c == '-' || (c >= '0' && c <= '9')) {
                m.number = readNumber();
                members.push_back(m);
            } else {
                // true, false, null: nothing to check against.
                while (pos_ < s_.size() && s_[pos_] != ',' && s_[pos_] != '}')
                    ++pos_;
            }
        }
    }

private:
    void skipSpace() {
        while (pos_ < s_.size() &&
               (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\r' || s_[pos_] == '\t'))
            ++pos_;
    }

    bool readString(std::string_view& out) {
        if (pos_ >= s_.size() || s_[pos_] != '"')
            return false;
        const std::size_t start = ++pos_;
        while (pos_ < s_.size() && s_[pos_] != '"')
            pos_ += s_[pos_] == '\\' ? 2 : 1;
        if (pos_ >= s_.size())
            return false;
        out = s_.substr(start, pos_ - start);
        ++pos_;
        return true;
    }

    bool digitAt(std::size_t p) const { return p < s_.size() && s_[p] >= '0' && s_[p] <= '9'; }

    double readNumber() {
        std::string ascii;
        if (s_[pos_] == '-') {
            ascii.push_back('-');
            ++pos_;
        }
        while (digitAt(pos_))
            ascii.push_back(s_[pos_++]);
        const bool localDecimal = !decimal_.empty() && s_.substr(pos_, decimal_.size()) == decimal_ &&
                                  digitAt(pos_ + decimal_.size());
        if (localDecimal || (s_.substr(pos_, 1) == "." && digitAt(pos_ + 1))) {
            pos_ += localDecimal ? decimal_.size() : 1;
            ascii.push_back('.');
            while (digitAt(pos_))
                ascii.push_back(s_[pos_++]);
        }
        if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
            ascii.push_back('e');
            ++pos_;
            if (pos_ < s_.size() && (s_[pos_] == '-' || s_[pos_] == '+'))
                ascii.push_back(s_[pos_++]);
            while (digitAt(pos_))
                ascii.push_back(s_[pos_++]);
        }
        return QByteArray::fromStdString(ascii).toDouble();
    }

    std::string_view s_;
    std::string decimal_;
    std::size_t pos_ = 0;
};

QString columnName(std::string_view key) {
    QString name = QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
    name.replace(u'_', u' ');
    return name;
}

const Member* find(const std::vector<Member>& members, std::string_view key) {
    for (const Member& m : members)
        if (m.key == key)
            return &m;
    return nullptr;
}

QString textOf(const std::vector<Member>& members, std::string_view key) {
    const Member* m = find(members, key);
    if (!m || !m->text)
        return {};
    return QString::fromUtf8(m->value.data(), static_cast<qsizetype>(m->value.size())).trimmed();
}

// A group of rows: an account, a product and type, a category and type.
struct Grouping {
    std::array<std::string_view, 2> keys;     // what makes the group; the second may be empty
    std::array<std::string_view, 2> nameKeys; // what its name shows after the keys
    QString noun;                             // "account"
    QString countNoun;                        // "accounts": the range counts its groups; may be empty
};

struct RowsLayout {
    std::vector<Grouping> groupings;
    std::vector<std::string_view> sums; // columns summed per group and over the range
    bool balance = false;               // sums[0] less sums[1]
};

using Keys = std::array<std::string_view, 2>;

const RowsLayout& ledgerRowsLayout() {
    static const RowsLayout layout{
        {Grouping{Keys{"id", ""}, Keys{"account_name", ""}, QStringLiteral("account"),
                  QStringLiteral("accounts")},
         Grouping{Keys{"account_type", ""}, Keys{"", ""}, QStringLiteral("account type"), QString()}},
        {"debit", "credit"},
        true};
    return layout;
}

const RowsLayout& stockRowsLayout() {
    static const RowsLayout layout{{Grouping{Keys{"product_code", "transaction_type"},
                                             Keys{"product_name", ""}, QStringLiteral("product"), QString()},
                                    Grouping{Keys{"product_code", ""}, Keys{"product_name", ""},
                                             QStringLiteral("product"), QStringLiteral("products")},
                                    Grouping{Keys{"categoryname", "transaction_type"}, Keys{"", ""},
                                             QStringLiteral("category"), QString()}},
                                   {"qty", "total"},
                                   false};
    return layout;
}

} // namespace

class FactsBuilder {
public:
    explicit FactsBuilder(Facts& facts)
        : f_(facts) {}

    std::int32_t place(const QString& name) { return intern(name, f_.places_, places_); }
    std::int32_t column(const QString& name) { return intern(name, f_.columns_, columns_); }

    void add(double value, Fact::Kind kind, std::int32_t where, std::int32_t column, std::int32_t row = -1) {
        if (std::isfinite(value))
            f_.facts_.push_back(Fact{value, where, column, row, kind});
    }

    // Text cells holding digits (codes, account numbers) and their words with digits.
    void identifiers(const std::vector<Member>& members) {
        for (const Member& m : members) {
            if (!m.text || m.value.size() > 64 || m.key.find("date") != std::string_view::npos ||
                m.key == "updateat")
                continue;
            if (!seen_.insert(std::string(m.value)).second)
                continue;
            const QString text = QString::fromUtf8(m.value.data(), static_cast<qsizetype>(m.value.size()));
            QString normal;
            bool digits = false;
            for (const QChar c : text) {
                const int d = digitValue(c.unicode());
                digits = digits || d >= 0;
                normal += d >= 0 ? QChar(u'0' + d) : c.toLower();
            }
            if (!digits)
                continue;
            normal = normal.trimmed();
            f_.identifiers_.insert(normal);
            for (const QString& word : normal.split(u' ', Qt::SkipEmptyParts))
                f_.identifiers_.insert(word);
        }
    }

    void finish() {
        std::sort(f_.facts_.begin(), f_.facts_.end(),
                  [](const Fact& a, const Fact& b) { return std::fabs(a.value) < std::fabs(b.value); });
    }

private:
    static std::int32_t intern(const QString& name, QStringList& list, QHash<QString, std::int32_t>& index) {
        const auto it = index.constFind(name);
        if (it != index.constEnd())
            return *it;
        const auto n = static_cast<std::int32_t>(list.size());
        list << name;
        index.insert(name, n);
        return n;
    }

    Facts& f_;
    QHash<QString, std::int32_t> places_;
    QHash<QString, std::int32_t> columns_;
    std::unordered_set<std::string> seen_;
};

namespace {

std::string utf8(QStringView s) {
    return s.toUtf8().toStdString();
}

QString groupName(const Grouping& g, const std::vector<Member>& row) {
    QString name = g.noun;
    for (const std::string_view key : g.keys)
        if (!key.empty()) {
            const QString part = textOf(row, key);
            name += (key == g.keys[0] ? QStringLiteral(" ") : QStringLiteral(", ")) + part;
            if (key == g.keys[0])
                for (const std::string_view nameKey : g.nameKeys)
                    if (!nameKey.empty())
                        name += QLatin1Char(' ') + textOf(row, nameKey);
        }
    return name;
}

struct Group {
    std::int32_t place = 0;
    std::vector<double> sums;
    long long count = 0;
};

void shareFacts(FactsBuilder& b, double part, double whole, std::int32_t where, std::int32_t column) {
    if (whole != 0.0)
        b.add(part / whole * 100.0, Fact::Kind::Share, where, column);
}

// Rows as the serializer writes them: every cell, and per group and range the sums.
void buildFromRows(FactsBuilder& b, ObjectReader& reader, std::vector<Member>& row) {
    const RowsLayout* layout = find(row, "debit") && find(row, "credit") ? &ledgerRowsLayout()
                               : find(row, "qty") && find(row, "total")  ? &stockRowsLayout()
                                                                         : nullptr;
    std::vector<std::string_view> sums;
    if (layout)
        sums = layout->sums;
    const std::size_t groupings = layout ? layout->groupings.size() : 0;
    std::vector<std::unordered_map<std::string, Group>> groups(groupings);
    std::vector<double> range;
    std::vector<std::int32_t> cellColumns;
    const std::int32_t rowPlace = b.place(QStringLiteral("row"));
    std::int32_t rowIndex = 0;
    std::string key;
    do {
        b.identifiers(row);
        if (!layout) // every numeric column is summed
            for (const Member& m : row)
                if (!m.text && std::find(sums.begin(), sums.end(), m.key) == sums.end())
                    sums.push_back(m.key);
        range.resize(sums.size(), 0.0);

        std::int32_t place = rowPlace;
        for (std::size_t gi = 0; gi < groupings; ++gi) {
            const Grouping& g = layout->groupings[gi];
            key.clear();
            for (const std::string_view k : g.keys)
                if (const Member* m = k.empty() ? nullptr : find(row, k))
                    key.append(m->value).push_back('\x1f');
            auto [it, made] = groups[gi].try_emplace(key);
            Group& group = it->second;
            if (made) {
                group.place = b.place(groupName(g, row));
                group.sums.assign(sums.size(), 0.0);
            }
            for (std::size_t k = 0; k < sums.size(); ++k)
                if (const Member* m = find(row, sums[k]); m && !m->text)
                    group.sums[k] += m->number;
            ++group.count;
            if (gi == 0)
                place = group.place;
        }
        for (std::size_t k = 0; k < sums.size(); ++k)
            if (const Member* m = find(row, sums[k]); m && !m->text)
                range[k] += m->number;
        for (const Member& m : row)
            if (!m.text)
                b.add(m.number, Fact::Kind::Cell, place, b.column(columnName(m.key)), rowIndex);
        ++rowIndex;
    } while (reader.next(row));

    const std::int32_t whole = b.place(QStringLiteral("whole range"));
    std::vector<std::int32_t> totalColumns, shareColumns;
    for (const std::string_view s : sums) {
        const QString name = columnName(s);
        const QString total = name == QLatin1String("total") ? name : name + QStringLiteral(" total");
        totalColumns.push_back(b.column(total));
        shareColumns.push_back(b.column(QStringLiteral("share of the ") + total));
    }
    const std::int32_t balance = b.column(QStringLiteral("balance"));
    const std::int32_t entries = b.column(QStringLiteral("rows"));
    for (std::size_t gi = 0; gi < groupings; ++gi) {
        for (const auto& [k, group] : groups[gi]) {
            for (std::size_t c = 0; c < sums.size(); ++c) {
                b.add(group.sums[c], Fact::Kind::Total, group.place, totalColumns[c]);
                shareFacts(b, group.sums[c], range[c], group.place, shareColumns[c]);
            }
            if (layout->balance)
                b.add(group.sums[0] - group.sums[1], Fact::Kind::Balance, group.place, balance);
            b.add(static_cast<double>(group.count), Fact::Kind::Count, group.place, entries);
        }
        if (!layout->groupings[gi].countNoun.isEmpty())
            b.add(static_cast<double>(groups[gi].size()), Fact::Kind::Count, whole,
                  b.column(layout->groupings[gi].countNoun));
    }
    for (std::size_t c = 0; c < sums.size(); ++c)
        b.add(range[c], Fact::Kind::RangeTotal, whole, totalColumns[c]);
    if (layout && layout->balance)
        b.add(range[0] - range[1], Fact::Kind::Difference, whole,
              b.column(columnName(sums[0]) + QStringLiteral(" total less ") + columnName(sums[1]) +
                       QStringLiteral(" total")));
    b.add(static_cast<double>(rowIndex), Fact::Kind::Count, whole, entries);
}

bool isCountKey(std::string_view key) {
    return key == "entries" || key == "lines" || key == "range_entries" || key == "range_lines";
}

// The server's summary: its groups' figures, then the range's; the same sums the rows would give.
void buildFromSummary(FactsBuilder& b, ObjectReader& reader, std::vector<Member>& first) {
    std::vector<std::vector<Member>> objects;
    objects.push_back(first);
    std::vector<Member> next;
    while (reader.next(next))
        objects.push_back(next);
    const std::vector<Member>& range = objects.back();
    const bool ledger = find(range, "range_debit_total") != nullptr;
    const std::int32_t whole = b.place(QStringLiteral("whole range"));
    for (std::size_t o = 0; o + 1 < objects.size(); ++o) {
        const std::vector<Member>& group = objects[o];
        b.identifiers(group);
        const QString name =
            ledger ? QStringLiteral("account %1 %2").arg(textOf(group, "id"), textOf(group, "account_name"))
                   : QStringLiteral("category %1, %2")
                         .arg(textOf(group, "categoryname"), textOf(group, "transaction_type"));
        const std::int32_t place = b.place(name);
        for (const Member& m : group) {
            if (m.text)
                continue;
            if (isCountKey(m.key)) {
                b.add(m.number, Fact::Kind::Count, place, b.column(columnName(m.key)));
                continue;
            }
            b.add(m.number, Fact::Kind::Total, place, b.column(columnName(m.key)));
            if (const Member* r = find(range, "range_" + std::string(m.key)); r && !r->text)
                shareFacts(b, m.number, r->number, place,
                           b.column(QStringLiteral("share of the ") + columnName(m.key)));
        }
        const Member* debit = find(group, "debit_total");
        const Member* credit = find(group, "credit_total");
        if (debit && credit && !debit->text && !credit->text)
            b.add(debit->number - credit->number, Fact::Kind::Balance, place,
                  b.column(QStringLiteral("balance")));
    }
    for (const Member& m : range) {
        if (m.text)
            continue;
        const std::string_view key = m.key.substr(m.key.starts_with("range_") ? 6 : 0);
        if (isCountKey(m.key))
            b.add(m.number, Fact::Kind::Count, whole, b.column(QStringLiteral("rows")));
        else
            b.add(m.number, Fact::Kind::RangeTotal, whole, b.column(columnName(key)));
    }
    const Member* debit = find(range, "range_debit_total");
    const Member* credit = find(range, "range_credit_total");
    if (debit && credit && !debit->text && !credit->text)
        b.add(debit->number - credit->number, Fact::Kind::Difference, whole,
              b.column(QStringLiteral("debit total less credit total")));
    b.add(static_cast<double>(objects.size() - 1), Fact::Kind::Count, whole,
          b.column(ledger ? QStringLiteral("accounts") : QStringLiteral("groups")));
}

} // namespace

Facts Facts::fromRequestText(std::string_view text, QStringView decimal) {
    Facts facts;
    FactsBuilder builder(facts);
    ObjectReader reader(text, utf8(decimal));
    std::vector<Member> first;
    if (reader.next(first)) {
        const bool summary = std::any_of(first.begin(), first.end(), [](const Member& m) {
            return m.key.starts_with("range_") || m.key.ends_with("_total");
        });
        if (summary)
            buildFromSummary(builder, reader, first);
        else
            buildFromRows(builder, reader, first);
    }
    builder.finish();
    return facts;
}

std::pair<const Fact*, const Fact*> Facts::near(double low, double high) const {
    const auto below = [](const Fact& f, double v) { return std::fabs(f.value) < v; };
    const auto above = [](double v, const Fact& f) { return v < std::fabs(f.value); };
    const auto b = std::lower_bound(facts_.begin(), facts_.end(), low, below);
    const auto e = std::upper_bound(b, facts_.end(), high, above);
    return {facts_.data() + (b - facts_.begin()), facts_.data() + (e - facts_.begin())};
}

QString Facts::describe(const Fact& fact) const {
    const QString place = places_.value(fact.where);
    const QString column = columns_.value(fact.column);
    if (fact.kind == Fact::Kind::Cell)
        return place == QLatin1String("row")
                   ? QStringLiteral("row %1 · %2").arg(fact.row + 1).arg(column)
                   : QStringLiteral("row %1, %2 · %3").arg(fact.row + 1).arg(place, column);
    return place + QStringLiteral(" · ") + column;
}

} // namespace figures
