#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <string_view>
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
    double value = 0.0;
    std::int32_t where = 0;  // index into the place names (account, product, "whole range")
    std::int32_t column = 0; // index into the column names
    std::int32_t row = -1;   // the row of a cell, from 0
    Kind kind = Kind::Cell;
};

// The facts of one request's user message: the rows as the serializer writes them, or the server's
// summary. Built once per answer; read-only after.
class Facts {
public:
    // Reads the JSON array text the request carried. `decimal` is the separator its amounts were
    // written with (the locale's). Text it cannot read gives the facts read up to there; never throws.
    [[nodiscard]] static Facts fromRequestText(std::string_view text, QStringView decimal);

    // The facts whose magnitude lies within [low, high], in ascending magnitude.
    [[nodiscard]] std::pair<const Fact*, const Fact*> near(double low, double high) const;
    // Whether a text cell (a code, an account number, a product code, or a word of one) reads `id`;
    // `id` lowercase, digits in ASCII.
    [[nodiscard]] bool hasIdentifier(const QString& id) const { return identifiers_.contains(id); }

    // "account 1101 Cash · debit total", "row 12, account 1101 Cash · debit".
    [[nodiscard]] QString describe(const Fact& fact) const;
    [[nodiscard]] std::size_t size() const { return facts_.size(); }
    [[nodiscard]] const std::vector<Fact>& all() const { return facts_; }

private:
    friend class FactsBuilder;
    std::vector<Fact> facts_; // sorted by magnitude
    QStringList places_;
    QStringList columns_;
    QSet<QString> identifiers_;
};

} // namespace figures
