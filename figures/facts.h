#pragma once

#include "base/decimal.h"
#include "base/value_table.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace figures {

// One number the data sent gives, directly or by a sum the model could make from it.
struct Fact {
    enum class Kind : std::uint8_t {
        Cell,       // a numeric cell of a row
        Total,      // a group's sum of one column (or the summary's figure)
        Balance,    // a group's debit less its credit
        RangeTotal, // a column's sum over the whole range
        Difference, // the range's debit total less its credit total
        Count,      // rows, accounts, a group's entries
        Share,      // one total as a percentage of its column's range total
    };
    // Units of 10^-Facts::decimals(). A share: the part, a percentage of Facts::wholeOf(fact).
    base::Int128 value = 0;
    std::int32_t where = 0;  // the group it belongs to: index into the groups (0 is the whole range)
    std::int32_t column = 0; // index into the column names
    std::int32_t row = -1;   // a cell: its row, from 0
    Kind kind = Kind::Cell;
};

// A name of the data that holds digits among its words ("Group 18"), as the check looks for it around
// a figure: its words lowercase with ASCII digits.
struct DataName {
    QStringList words;
    QString label; // "account name Group 18"
};

// The facts of one request's user message: the rows as the program fetched them, or the server's
// summary, read from their values (never from the text sent). Built once per answer; read-only after.
class Facts {
public:
    // The rows sent: every numeric cell; per value of every text column and per pair of the kind's key
    // columns (account, account type, transaction type and day; product, category, transaction type
    // and a date) the totals of the numeric columns, the rows and the balance; per account, account
    // type, transaction type, product and category the shares; the range's totals, their difference
    // and counts.
    [[nodiscard]] static Facts fromRows(const base::ValueTable& rows);
    // The server's summary: its groups (a Count column counting the rows each stands for) and the
    // range's totals (one row, their names the groups' with "range_" before them); the same derived
    // facts, its groups standing for rows.
    [[nodiscard]] static Facts fromSummary(const base::ValueTable& groups, const base::ValueTable& totals);

    // Facts' values are units of 10^-decimals().
    [[nodiscard]] int decimals() const { return decimals_; }
    // The facts other than shares whose magnitude lies within [low, high] units, in ascending magnitude.
    [[nodiscard]] std::span<const Fact> within(base::Int128 low, base::Int128 high) const;
    // The shares, in ascending order of their near percentage, and that near percentage of each.
    [[nodiscard]] std::span<const Fact> shares() const { return shares_; }
    [[nodiscard]] const std::vector<double>& sharePercents() const { return sharePercents_; }
    // The whole a share is taken of: its column's range total, in units.
    [[nodiscard]] base::Int128 wholeOf(const Fact& share) const;

    // Whether a text value of the data (a code, an account number, a product code) reads `id` whole;
    // `id` lowercase, digits in ASCII.
    [[nodiscard]] bool hasIdentifier(const QString& id) const { return identifiers_.contains(id); }
    // The names of the data holding the word `token` (lowercase, ASCII digits) beside other words.
    [[nodiscard]] std::vector<const DataName*> namesHolding(const QString& token) const;

    // "account 1101 Cash · debit total", "row 12, account 1101 Cash · debit".
    [[nodiscard]] QString describe(const Fact& fact) const;
    // The name of a group: "account 1101 Cash", "whole range".
    [[nodiscard]] QString groupName(std::int32_t group) const {
        return groups_[static_cast<std::size_t>(group)].name;
    }
    [[nodiscard]] std::size_t size() const { return facts_.size() + shares_.size(); }

    // The rows a fact was taken from, by their place in the table it was built from (the summary's
    // groups for a summary), in ascending order.
    [[nodiscard]] std::vector<std::size_t> rowsOf(const Fact& fact, const base::ValueTable& table) const;

private:
    friend class FactsBuilder;

    struct Group {
        QString name;
        std::int32_t grouping = -1;           // -1: the whole range
        std::array<std::uint32_t, 2> codes{}; // the text codes of its grouping's columns
    };

    int decimals_ = 0;
    std::vector<Fact> facts_; // by magnitude
    std::vector<Fact> shares_;
    std::vector<double> sharePercents_;
    std::vector<base::Int128> wholes_;                   // per column name: a share's whole
    std::vector<std::array<std::int32_t, 2>> groupings_; // the table columns of each grouping; -1: none
    std::vector<Group> groups_;
    QStringList columns_;
    QSet<QString> identifiers_;
    std::vector<DataName> names_;
    QHash<QString, std::vector<std::int32_t>> nameWords_; // a word with digits: the names holding it
};

} // namespace figures
