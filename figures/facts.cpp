/*
 * Turns a table of rows, or a server summary with its one-row totals, into a flat list of numeric
 * facts that a figure can be matched against: each cell, each group's column totals, weighted row
 * counts and debit-less-credit balance, each key group's share of the range total, and the range's
 * own totals, difference and counts. FactsBuilder fills one Facts in a fixed order: it picks the
 * common decimal unit and column labels, keeps the distinct groupings, collects digit-bearing
 * identifiers and names, puts the whole range at group 0, then sums and adds facts. The facts end
 * sorted by magnitude for within(), and the shares by percentage. Groups, groupings and labels are
 * stored as indices, so describe() and rowsOf() can lead a fact back to its rows.
 */
#include "figures/facts.h"

#include "figures/figure_reader.h"

#include <QRegularExpression>

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace figures {
namespace {

using base::Int128;
using TableKind = base::ValueTable::Kind;

// A column that keys the rows, with the words for one of its values and for a count of them;
// nameColumn is empty when no name column goes with it.
struct KeyColumn {
    std::string_view column;
    QStringView noun;
    QStringView plural;
    std::string_view nameColumn; // shown after the key's value when each value has one name
};

// What the rows of a report kind are: the columns that key them, and the two whose difference is a
// balance. Told apart by their numeric columns, which the statements fix.
struct Layout {
    std::vector<KeyColumn> keys;
    std::string_view debit;
    std::string_view credit;
    QStringView groupsPlural; // a summary: what its groups are
};

// Tells the report kind by its numeric columns. Debit and credit (with the _total suffix for a
// summary) give the accounting keys and a balance. Otherwise qty (or qty_total) with total give
// the product keys, with debit and credit left empty so no balance is made.
Layout layoutOf(const base::ValueTable& t, bool summary) {
    const auto number = [&](std::string_view name) {
        const auto c = t.find(name);
        return c && t.column(*c).kind == TableKind::Number;
    };
    Layout layout;
    if (number(summary ? "debit_total" : "debit") && number(summary ? "credit_total" : "credit")) {
        layout.keys = {{"id", u"account", u"accounts", "account_name"},
                       {"account_type", u"account type", u"account types", {}},
                       {"enname", u"transaction type", u"transaction types", {}},
                       {"transaction_date", u"day", u"days", {}}};
        layout.debit = summary ? "debit_total" : "debit";
        layout.credit = summary ? "credit_total" : "credit";
        layout.groupsPlural = u"accounts";
    } else if (number(summary ? "qty_total" : "qty") && number("total")) {
        layout.keys = {{"product_code", u"product", u"products", "product_name"},
                       {"categoryname", u"category", u"categories", {}},
                       {"transaction_type", u"transaction type", u"transaction types", {}}};
        layout.groupsPlural = u"groups";
    } else {
        // Neither kind: no keys, so there are no key pairs, no shares and no balance, and no date
        // column is added.
        return layout;
    }
    // A date column keys the rows by day.
    for (std::size_t c = 0; c < t.columnCount(); ++c) {
        const auto& column = t.column(c);
        const bool listed = std::any_of(layout.keys.begin(), layout.keys.end(),
                                        [&](const KeyColumn& k) { return k.column == column.name; });
        // Only dates not already listed are added, so the accounting kind's transaction_date is
        // not keyed twice, while a product table's date column becomes a day key.
        if (column.kind == TableKind::Date && !listed)
            layout.keys.push_back({column.name, u"day", u"days", {}});
    }
    return layout;
}

// How the other text columns of the two statements read in a fact's name.
struct Naming {
    std::string_view column;
    QStringView noun;
    QStringView plural;
};

// Words for text columns that are not keys; an empty plural makes pluralOf return empty, so no
// count of that column's distinct values is added.
constexpr Naming kNamings[] = {{"account_name", u"account name", {}},
                               {"product_name", u"product name", {}},
                               {"subcat1name", u"subcategory", u"subcategories"},
                               {"departname", u"department", u"departments"},
                               {"jobname", u"job", u"jobs"},
                               {"contactname", u"contact", u"contacts"},
                               {"warehouse_id", u"warehouse", u"warehouses"}};

QString fromUtf8(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// "debit_total" reads "debit total".
QString display(std::string_view column) {
    QString name = fromUtf8(column);
    name.replace(u'_', u' ');
    return name;
}

// True when any character is one that digitValue reads as a digit, which decides whether a text
// value is kept as an identifier or a name.
bool hasDigit(QStringView text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return digitValue(c.unicode()) >= 0; });
}

// One way of grouping the rows: by one text column or by two.
struct Grouping {
    // Two table column indices; the second is -1 for a grouping by one column.
    std::array<std::int32_t, 2> columns{-1, -1};
    std::vector<std::uint32_t> pair;                    // a pair's group of each row
    // Points into the table's own codes, so it stays valid only while the table does.
    const std::vector<std::uint32_t>* column = nullptr; // a single column's codes
    std::size_t count = 0;                              // groups
    // The first row of each group, which supplies the group's name and codes.
    std::vector<std::uint32_t> firstRow;                // of each group
    bool single() const { return columns[1] < 0; }
    // The group of each row.
    const std::vector<std::uint32_t>& codes() const { return single() ? *column : pair; }
};

} // namespace

// Fills one Facts from one table through a single call of build; it holds references to both, so
// both must outlive it.
class FactsBuilder {
public:
    FactsBuilder(Facts& facts, const base::ValueTable& table, bool summary)
        : f_(facts)
        , t_(table)
        , summary_(summary)
        , layout_(layoutOf(table, summary)) {}

    // The steps feed one another: groupings need the layout, aggregation needs numbers_, the
    // labels and groupings_, and the whole-range group must already sit at index 0 so the first
    // grouping's groups start at 1.
    void build(const base::ValueTable* totals) {
        decimalsAndColumns(totals);
        groupings();
        identifiersAndNames();
        f_.groups_.push_back({QStringLiteral("whole range"), -1, {}});
        aggregateAndAdd(totals);
        // Sorted by magnitude so within() can binary-search; std::sort is not stable, so facts of
        // equal magnitude keep no fixed order.
        std::sort(f_.facts_.begin(), f_.facts_.end(), [](const Fact& a, const Fact& b) {
            return base::magnitude(a.value) < base::magnitude(b.value);
        });
        // Each percentage is computed once, and the shares are reordered through an index list so
        // that sharePercents_[i] always belongs to shares_[i].
        std::vector<std::size_t> order(f_.shares_.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::vector<double> percents(f_.shares_.size());
        for (std::size_t i = 0; i < percents.size(); ++i)
            percents[i] = percentOf(f_.shares_[i]);
        std::sort(order.begin(), order.end(),
                  [&](std::size_t a, std::size_t b) { return percents[a] < percents[b]; });
        std::vector<Fact> shares;
        shares.reserve(order.size());
        for (const std::size_t i : order) {
            shares.push_back(f_.shares_[i]);
            f_.sharePercents_.push_back(percents[i]);
        }
        f_.shares_ = std::move(shares);
    }

private:
    // Interns a label: an existing name returns its index, a new one is appended along with a zero
    // slot in wholes_, keeping wholes_ the same length as columns_.
    std::int32_t column(const QString& name) {
        const auto it = columnIndex_.constFind(name);
        if (it != columnIndex_.constEnd())
            return *it;
        const auto n = static_cast<std::int32_t>(f_.columns_.size());
        f_.columns_ << name;
        f_.wholes_.push_back(0);
        columnIndex_.insert(name, n);
        return n;
    }

    // Part and whole are in the same units, so they cancel: a part of 2500 over a whole of 10000
    // gives 25.0. A share is only made when its range total is nonzero.
    double percentOf(const Fact& share) const {
        const Int128 whole = f_.wholes_[static_cast<std::size_t>(share.column)];
        return static_cast<double>(share.value) / static_cast<double>(whole) * 100.0;
    }

    // The facts' unit is the finest any numeric column shows.
    void decimalsAndColumns(const base::ValueTable* totals) {
        // The unit is the most decimals of any numeric column in either table, capped at 18:
        // columns with 2 and 3 decimals give 3, and one with 20 counts as 18.
        for (const base::ValueTable* t : {&t_, totals})
            for (std::size_t c = 0; t && c < t->columnCount(); ++c)
                if (t->column(c).numeric())
                    f_.decimals_ = std::max(f_.decimals_, std::min(t->column(c).decimals, 18));
        for (std::size_t c = 0; c < t_.columnCount(); ++c) {
            const auto& col = t_.column(c);
            // A Number column with more than 18 decimals is left out of the sums; in a summary
            // only the first Count column weighs the rows.
            if (col.kind == TableKind::Number && col.decimals <= f_.decimals_)
                numbers_.push_back(c);
            else if (col.kind == TableKind::Count && !countColumn_ && summary_)
                countColumn_ = c;
        }
        for (const std::size_t c : numbers_) {
            const QString name = display(t_.column(c).name);
            cellLabels_.push_back(column(name));
            // "debit" gives "debit total", while "debit_total" already reads "debit total" and is
            // kept as it is.
            const QString total =
                name.endsWith(QLatin1String("total")) ? name : name + QStringLiteral(" total");
            totalNames_.push_back(total);
            totalLabels_.push_back(column(total));
            shareLabels_.push_back(column(QStringLiteral("share of the ") + total));
        }
        // debit_ and credit_ are positions within numbers_, set only when the layout's columns
        // were kept as sums.
        for (std::size_t j = 0; j < numbers_.size(); ++j) {
            if (t_.column(numbers_[j]).name == layout_.debit)
                debit_ = j;
            if (t_.column(numbers_[j]).name == layout_.credit)
                credit_ = j;
        }
    }

    // A column's value in facts' units, or kNoNumber.
    Int128 unitsOf(const base::ValueTable::Column& c, std::size_t row) const {
        const Int128 v = c.numbers[row];
        if (v == base::kNoNumber || c.decimals == f_.decimals_)
            return v;
        // Scales up by the difference in decimals: 125 in a one-decimal column (12.5) becomes
        // 12500 at three. An overflow gives kNoNumber, so the cell adds no fact.
        return base::shiftLeft(v, f_.decimals_ - c.decimals).value_or(base::kNoNumber);
    }

    // The groupings that say something the ones before them do not: every text column's, then each pair
    // of key columns', leaving out those with one group (the whole range) or the same groups as another.
    void groupings() {
        // Key columns that exist and are not numeric, in layout order.
        std::vector<std::int32_t> keys;
        for (const KeyColumn& k : layout_.keys)
            if (const auto c = t_.find(k.column); c && !t_.column(*c).numeric())
                keys.push_back(static_cast<std::int32_t>(*c));
        // Candidates come as keys alone, the other non-numeric columns alone, then each key pair;
        // when two give the same groups, the earlier one is kept, so this order decides which
        // survives.
        std::vector<std::array<std::int32_t, 2>> candidates;
        for (const std::int32_t k : keys)
            candidates.push_back({k, -1});
        for (std::size_t c = 0; c < t_.columnCount(); ++c)
            if (!t_.column(c).numeric() &&
                std::find(keys.begin(), keys.end(), static_cast<std::int32_t>(c)) == keys.end())
                candidates.push_back({static_cast<std::int32_t>(c), -1});
        for (std::size_t a = 0; a < keys.size(); ++a)
            for (std::size_t b = a + 1; b < keys.size(); ++b)
                candidates.push_back({keys[a], keys[b]});

        for (const auto& columns : candidates) {
            Grouping g;
            g.columns = columns;
            const auto& first = t_.column(static_cast<std::size_t>(columns[0]));
            if (g.single()) {
                // A single column's groups are its distinct values, counted by the size of its
                // value list.
                g.column = &first.codes;
                g.count = first.values.size();
            } else {
                pairCodes(g);
            }
            // A name column with one name per account id splits the rows as the id does, and is
            // dropped here.
            if (g.count <= 1 || sameAsEarlier(g))
                continue;
            g.firstRow.assign(g.count, 0);
            std::vector<bool> seen(g.count, false);
            for (std::size_t r = 0; r < t_.rows(); ++r) {
                const std::uint32_t code = g.codes()[r];
                if (!seen[code]) {
                    seen[code] = true;
                    g.firstRow[code] = static_cast<std::uint32_t>(r);
                }
            }
            groupings_.push_back(std::move(g));
            // f_.groupings_ keeps the same index as groupings_, which Group::grouping and rowsOf
            // rely on.
            f_.groupings_.push_back(columns);
        }
    }

    // Numbers each distinct pair of codes in order of first appearance, so group 0 is the first
    // row's pair.
    void pairCodes(Grouping& g) {
        const auto& a = t_.column(static_cast<std::size_t>(g.columns[0]));
        const auto& b = t_.column(static_cast<std::size_t>(g.columns[1]));
        // At least 1, so the products below keep a nonzero stride even when the second column has
        // no values.
        const std::size_t nb = std::max<std::size_t>(b.values.size(), 1);
        g.pair.resize(t_.rows());
        const std::size_t cells = a.values.size() * nb;
        // Up to 2^22 cells, a direct array indexed by a*nb+b is used; beyond that, a hash map
        // holds only the pairs that occur. The key is unique because b < nb: codes 2 and 1 with nb
        // 3 give 7.
        constexpr std::size_t kDense = std::size_t{1} << 22;
        if (cells <= kDense) {
            std::vector<std::int32_t> dense(cells, -1);
            for (std::size_t r = 0; r < t_.rows(); ++r) {
                std::int32_t& code = dense[a.codes[r] * nb + b.codes[r]];
                if (code < 0)
                    code = static_cast<std::int32_t>(g.count++);
                g.pair[r] = static_cast<std::uint32_t>(code);
            }
        } else {
            std::unordered_map<std::uint64_t, std::uint32_t> sparse;
            for (std::size_t r = 0; r < t_.rows(); ++r) {
                const auto [it, made] =
                    sparse.try_emplace(static_cast<std::uint64_t>(a.codes[r]) * nb + b.codes[r],
                                       static_cast<std::uint32_t>(g.count));
                // try_emplace stores the next number only for a new pair, so the count grows once
                // per pair.
                g.count += made ? 1 : 0;
                g.pair[r] = it->second;
            }
        }
    }

    // Groups as many as an earlier grouping's and each within one of them are the same groups.
    bool sameAsEarlier(const Grouping& g) const {
        for (const Grouping& e : groupings_) {
            if (e.count != g.count)
                continue;
            // Maps each of g's groups to the earlier grouping's group seen with it; a row that
            // breaks the map ends the check. With equal counts, a consistent map means the same
            // split: codes 0,1,0 against 1,0,1 match.
            std::vector<std::int64_t> to(g.count, -1);
            bool same = true;
            for (std::size_t r = 0; r < t_.rows() && same; ++r) {
                std::int64_t& m = to[g.codes()[r]];
                if (m < 0)
                    m = e.codes()[r];
                same = m == e.codes()[r];
            }
            if (same)
                return true;
        }
        return false;
    }

    // Text values with digits: whole, they are codes; a name with digits among its words is kept to be
    // looked for around a figure.
    void identifiersAndNames() {
        for (std::size_t c = 0; c < t_.columnCount(); ++c) {
            const auto& col = t_.column(c);
            // Only Text columns are read for identifiers and names.
            if (col.kind != TableKind::Text)
                continue;
            const QString noun = nounOf(col.name);
            for (const std::string& value : col.values) {
                // Values over 256 bytes are skipped; an identifier over 64 characters is not
                // stored, but its words can still make a name.
                if (value.size() > 256)
                    continue;
                const QString text = fromUtf8(value).trimmed();
                if (!hasDigit(text))
                    continue;
                const QString id = identifierOf(text);
                if (id.size() <= 64)
                    f_.identifiers_.insert(id);
                static const QRegularExpression kSpaces(QStringLiteral("\\s+"));
                const QStringList words = id.split(kSpaces, Qt::SkipEmptyParts);
                // A single word is already an identifier, so only values of two or more words
                // become names.
                if (words.size() < 2)
                    continue;
                const auto n = static_cast<std::int32_t>(f_.names_.size());
                f_.names_.push_back({words, noun + QLatin1Char(' ') + text});
                for (const QString& word : words)
                    if (hasDigit(word)) {
                        auto& holding = f_.nameWords_[word];
                        // Names are numbered in turn, so a duplicate can only be the same name
                        // repeating a word; checking the last entry keeps each name once per word.
                        if (holding.empty() || holding.back() != n)
                            holding.push_back(n);
                    }
            }
        }
    }

    // Key words first, then the other known columns, then the column name with spaces.
    QString nounOf(std::string_view column) const {
        for (const KeyColumn& k : layout_.keys)
            if (k.column == column)
                return k.noun.toString();
        for (const Naming& n : kNamings)
            if (n.column == column)
                return n.noun.toString();
        return display(column);
    }

    QStringView pluralOf(std::string_view column) const {
        for (const KeyColumn& k : layout_.keys)
            if (k.column == column)
                return k.plural;
        for (const Naming& n : kNamings)
            if (n.column == column)
                return n.plural;
        return {};
    }

    // What each value of a single column's grouping is called: "account 1101 Cash".
    std::vector<QString> valueNames(std::int32_t c) const {
        const auto& col = t_.column(static_cast<std::size_t>(c));
        const QString noun = nounOf(col.name);
        std::vector<QString> names;
        names.reserve(col.values.size());
        for (const std::string& v : col.values)
            names.push_back(noun + QLatin1Char(' ') + fromUtf8(v).trimmed());
        // Only a key with a name column adds names; if several match, the last one is used.
        const KeyColumn* key = nullptr;
        for (const KeyColumn& k : layout_.keys)
            if (k.column == col.name && !k.nameColumn.empty())
                key = &k;
        const auto nameColumn = key ? t_.find(key->nameColumn) : std::nullopt;
        if (!nameColumn || t_.column(*nameColumn).numeric())
            return names;
        // The name goes after the code only when each code has one.
        const auto& nc = t_.column(*nameColumn);
        // Each value's name code, or -1 while unseen. A value met with two different names
        // abandons the names for every value.
        std::vector<std::int64_t> nameOf(col.values.size(), -1);
        for (std::size_t r = 0; r < t_.rows(); ++r) {
            std::int64_t& n = nameOf[col.codes[r]];
            if (n >= 0 && n != nc.codes[r])
                return names;
            n = nc.codes[r];
        }
        // Values that no row holds stay at -1 and keep the bare "noun code" form.
        for (std::size_t v = 0; v < names.size(); ++v)
            if (nameOf[v] >= 0)
                names[v] +=
                    QLatin1Char(' ') + fromUtf8(nc.values[static_cast<std::size_t>(nameOf[v])]).trimmed();
        return names;
    }

    void add(Int128 value, Fact::Kind kind, std::int32_t where, std::int32_t col, std::int32_t row = -1) {
        // Missing or overflowed values carry kNoNumber and never become facts.
        if (value != base::kNoNumber)
            f_.facts_.push_back(Fact{value, where, col, row, kind});
    }

    // Each group's sums, then every fact of the groups and the range.
    void aggregateAndAdd(const base::ValueTable* totals) {
        const std::size_t nNumbers = numbers_.size();
        // Counts are scaled into the facts' unit: 3 rows at 2 decimals are stored as 300.
        const Int128 one = base::pow10(f_.decimals_);
        const std::int32_t rowsLabel = column(QStringLiteral("rows"));
        const std::int32_t countLabel =
            countColumn_ ? column(display(t_.column(*countColumn_).name)) : rowsLabel;
        const std::int32_t balanceLabel = column(QStringLiteral("balance"));

        // Each row's values in facts' units, column after column.
        std::vector<Int128> values(nNumbers * t_.rows());
        for (std::size_t j = 0; j < nNumbers; ++j)
            for (std::size_t r = 0; r < t_.rows(); ++r)
                values[j * t_.rows() + r] = unitsOf(t_.column(numbers_[j]), r);
        // A summary row stands for as many rows as its Count cell says; a plain row stands for
        // one.
        const auto weight = [&](std::size_t r) -> Int128 {
            return countColumn_ ? t_.column(*countColumn_).numbers[r] : 1;
        };

        // The range.
        std::vector<std::optional<Int128>> range(nNumbers, Int128{0});
        std::optional<Int128> rangeRows = Int128{0};
        for (std::size_t r = 0; r < t_.rows(); ++r) {
            for (std::size_t j = 0; j < nNumbers; ++j)
                if (range[j])
                    range[j] = base::checkedAdd(*range[j], values[j * t_.rows() + r]);
            if (rangeRows)
                rangeRows = base::checkedAdd(*rangeRows, weight(r));
        }
        // A range_ column that is missing or not a Number keeps the computed sum; a kNoNumber
        // total makes the range empty. If several Count columns exist, the last one gives the
        // rows.
        if (totals && totals->rows() == 1) {
            // The server's own range totals stand for the range.
            for (std::size_t j = 0; j < nNumbers; ++j)
                if (const auto c = totals->find("range_" + t_.column(numbers_[j]).name);
                    c && totals->column(*c).kind == TableKind::Number)
                    range[j] = nonEmpty(unitsOf(totals->column(*c), 0));
            for (std::size_t c = 0; c < totals->columnCount(); ++c)
                if (totals->column(c).kind == TableKind::Count)
                    rangeRows = nonEmpty(totals->column(c).numbers[0]);
        }

        // Plurals whose distinct counts are already added, so the summary's group count is not
        // added twice under the same name.
        std::vector<QStringView> plurals; // counted over the range already

        // The cells, each named after its row's group of the first key column.
        const bool keyFirst =
            !groupings_.empty() && groupings_[0].single() && !layout_.keys.empty() &&
            t_.column(static_cast<std::size_t>(groupings_[0].columns[0])).name == layout_.keys[0].column;
        // Index 0 is the whole range, so the first grouping's groups begin at 1.
        const std::int32_t groupBase = 1;
        // A summary's rows are already groups, so they add no cell facts.
        if (!summary_)
            for (std::size_t r = 0; r < t_.rows(); ++r)
                for (std::size_t j = 0; j < nNumbers; ++j)
                    add(values[j * t_.rows() + r], Fact::Kind::Cell,
                        keyFirst ? groupBase + static_cast<std::int32_t>(groupings_[0].codes()[r]) : 0,
                        cellLabels_[j], static_cast<std::int32_t>(r));

        for (std::size_t gi = 0; gi < groupings_.size(); ++gi) {
            const Grouping& g = groupings_[gi];
            // This grouping's groups take indices base to base+count-1, matching the codes k used
            // below.
            const auto base = static_cast<std::int32_t>(f_.groups_.size());
            const std::vector<QString> firstNames = valueNames(g.columns[0]);
            const auto& first = t_.column(static_cast<std::size_t>(g.columns[0]));
            for (std::size_t k = 0; k < g.count; ++k) {
                const std::size_t r = g.firstRow[k];
                Facts::Group group{
                    firstNames[first.codes[r]], static_cast<std::int32_t>(gi), {first.codes[r], 0}};
                if (!g.single()) {
                    const auto& second = t_.column(static_cast<std::size_t>(g.columns[1]));
                    group.codes[1] = second.codes[r];
                    // A pair's name adds the second column's raw text: "account 1101 Cash,
                    // Receipt".
                    group.name += QStringLiteral(", ") + fromUtf8(second.text(r)).trimmed();
                }
                f_.groups_.push_back(std::move(group));
            }

            // Shares of what the rows are about (accounts, types, products, categories), not of days or of
            // every text column: each share more is one more chance for a rounded percentage to meet one.
            const bool shares = g.single() && first.kind == TableKind::Text &&
                                std::any_of(layout_.keys.begin(), layout_.keys.end(),
                                            [&](const KeyColumn& key) { return key.column == first.name; });

            // kNoNumber once a sum meets a cell without a value or grows past what an Int128 holds.
            std::vector<Int128> sums(g.count * nNumbers, 0);
            // Weighted entries per group, set to kNoNumber on overflow like the sums.
            std::vector<Int128> counts(g.count, 0);
            const std::vector<std::uint32_t>& codes = g.codes();
            for (std::size_t r = 0; r < t_.rows(); ++r) {
                const std::uint32_t k = codes[r];
                for (std::size_t j = 0; j < nNumbers; ++j) {
                    Int128& sum = sums[k * nNumbers + j];
                    sum = base::checkedAdd(sum, values[j * t_.rows() + r]).value_or(base::kNoNumber);
                }
                counts[k] = base::checkedAdd(counts[k], weight(r)).value_or(base::kNoNumber);
            }
            for (std::size_t k = 0; k < g.count; ++k) {
                const auto where = base + static_cast<std::int32_t>(k);
                // A group of one row totals what its cells say.
                const bool oneRow = !summary_ && counts[k] == 1;
                const auto sum = [&](std::size_t j) { return nonEmpty(sums[k * nNumbers + j]); };
                for (std::size_t j = 0; j < nNumbers && !oneRow; ++j)
                    if (sum(j))
                        add(*sum(j), Fact::Kind::Total, where, totalLabels_[j]);
                if (!oneRow)
                    if (const auto units = base::shiftLeft(counts[k], f_.decimals_))
                        add(*units, Fact::Kind::Count, where, countLabel);
                if (debit_ && credit_ && sum(*debit_) && sum(*credit_))
                    if (const auto balance = base::checkedSub(*sum(*debit_), *sum(*credit_)))
                        add(*balance, Fact::Kind::Balance, where, balanceLabel);
                if (!shares)
                    continue;
                for (std::size_t j = 0; j < nNumbers; ++j)
                    if (sum(j) && range[j] && *range[j] != 0) {
                        // Every group's share in column j has the same whole, the range total, so
                        // each write stores the same value.
                        f_.wholes_[static_cast<std::size_t>(shareLabels_[j])] = *range[j];
                        f_.shares_.push_back(Fact{*sum(j), where, shareLabels_[j], -1, Fact::Kind::Share});
                    }
            }
            if (g.single()) {
                const QStringView plural = pluralOf(first.name);
                if (!plural.isEmpty()) {
                    // A count of distinct values at range level: 12 accounts at 2 decimals are
                    // stored as 1200.
                    add(static_cast<Int128>(g.count) * one, Fact::Kind::Count, 0, column(plural.toString()));
                    plurals.push_back(plural);
                }
            }
        }

        for (std::size_t j = 0; j < nNumbers; ++j)
            if (range[j])
                add(*range[j], Fact::Kind::RangeTotal, 0, totalLabels_[j]);
        if (debit_ && credit_ && range[*debit_] && range[*credit_])
            if (const auto difference = base::checkedSub(*range[*debit_], *range[*credit_]))
                add(*difference, Fact::Kind::Difference, 0,
                    column(totalNames_[*debit_] + QStringLiteral(" less ") + totalNames_[*credit_]));
        if (rangeRows)
            if (const auto units = base::shiftLeft(*rangeRows, f_.decimals_))
                add(*units, Fact::Kind::Count, 0, rowsLabel);
        // A summary adds its number of groups as, say, "accounts", unless a grouping already
        // counted accounts.
        if (summary_ && !layout_.groupsPlural.isEmpty() &&
            std::find(plurals.begin(), plurals.end(), layout_.groupsPlural) == plurals.end())
            add(static_cast<Int128>(t_.rows()) * one, Fact::Kind::Count, 0,
                column(layout_.groupsPlural.toString()));
    }

    static std::optional<Int128> nonEmpty(Int128 v) {
        // Turns the kNoNumber marker into an empty optional, so sums that hit a missing cell or
        // overflow are skipped.
        return v == base::kNoNumber ? std::nullopt : std::optional(v);
    }

    Facts& f_;
    const base::ValueTable& t_;
    bool summary_;
    Layout layout_;
    // Table column indices, in table order; the label and name vectors below are indexed in
    // parallel with it.
    std::vector<std::size_t> numbers_;       // the numeric columns summed
    std::optional<std::size_t> countColumn_; // a summary's rows per group
    std::optional<std::size_t> debit_;       // among numbers_
    std::optional<std::size_t> credit_;
    std::vector<std::int32_t> cellLabels_;
    std::vector<QString> totalNames_;
    std::vector<std::int32_t> totalLabels_;
    std::vector<std::int32_t> shareLabels_;
    std::vector<Grouping> groupings_;
    // Label name to its index in f_.columns_, so that each label is stored once.
    QHash<QString, std::int32_t> columnIndex_;
};

Facts Facts::fromRows(const base::ValueTable& rows) {
    Facts facts;
    // Plain rows carry no totals table; the range totals are summed from the rows.
    FactsBuilder(facts, rows, false).build(nullptr);
    return facts;
}

Facts Facts::fromSummary(const base::ValueTable& groups, const base::ValueTable& totals) {
    Facts facts;
    // The totals table may override the range sums and the row count when it has exactly one row.
    FactsBuilder(facts, groups, true).build(&totals);
    return facts;
}

// facts_ is sorted by magnitude, so the matches form one run. If high is below low, the upper
// bound search starts at the lower bound and the span is empty.
std::span<const Fact> Facts::within(Int128 low, Int128 high) const {
    const auto below = [](const Fact& f, Int128 v) { return base::magnitude(f.value) < v; };
    const auto above = [](Int128 v, const Fact& f) { return v < base::magnitude(f.value); };
    const auto b = std::lower_bound(facts_.begin(), facts_.end(), low, below);
    const auto e = std::upper_bound(b, facts_.end(), high, above);
    return {b, e};
}

Int128 Facts::wholeOf(const Fact& share) const {
    // Meaningful only for share facts, whose column is a share label with its whole stored.
    return wholes_[static_cast<std::size_t>(share.column)];
}

// Empty when no name holds the token; the pointers point into names_ and last as long as this
// Facts.
std::vector<const DataName*> Facts::namesHolding(const QString& token) const {
    std::vector<const DataName*> out;
    const auto it = nameWords_.constFind(token);
    if (it != nameWords_.constEnd())
        for (const std::int32_t n : *it)
            out.push_back(&names_[static_cast<std::size_t>(n)]);
    return out;
}

QString Facts::describe(const Fact& fact) const {
    // QStringList::value gives an empty string for an index out of range.
    const QString column = columns_.value(fact.column);
    if (fact.kind == Fact::Kind::Cell)
        return fact.where == 0
                   ? QStringLiteral("row %1 · %2").arg(fact.row + 1).arg(column)
                   : QStringLiteral("row %1, %2 · %3").arg(fact.row + 1).arg(groupName(fact.where), column);
    return groupName(fact.where) + QStringLiteral(" · ") + column;
}

// Rows are matched by text codes, so the table must be the one these facts were built from.
std::vector<std::size_t> Facts::rowsOf(const Fact& fact, const base::ValueTable& table) const {
    std::vector<std::size_t> rows;
    if (fact.kind == Fact::Kind::Cell) {
        rows.push_back(static_cast<std::size_t>(fact.row));
        return rows;
    }
    const Group& group = groups_[static_cast<std::size_t>(fact.where)];
    // The whole range, index 0, holds every row.
    if (group.grouping < 0) {
        for (std::size_t r = 0; r < table.rows(); ++r)
            rows.push_back(r);
        return rows;
    }
    const auto& columns = groupings_[static_cast<std::size_t>(group.grouping)];
    for (std::size_t r = 0; r < table.rows(); ++r) {
        bool in = true;
        for (std::size_t k = 0; k < 2 && in; ++k)
            in = columns[k] < 0 ||
                 table.column(static_cast<std::size_t>(columns[k])).codes[r] == group.codes[k];
        if (in)
            rows.push_back(r);
    }
    return rows;
}

} // namespace figures
