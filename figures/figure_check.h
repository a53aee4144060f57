#pragma once

#include "figures/facts.h"
#include "figures/figure_reader.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <vector>

namespace figures {

// A figure of the answer and what it matched in the data sent.
struct CheckedFigure {
    enum class By : std::uint8_t {
        None, // not found, or not known: a check read back from the history keeps only the match's text
        Fact, // a number of the data, or a sum, count or share of it
        Code, // a text value of the data read whole (1101, P-100)
        Name, // a word of a name of the data, written with the rest of that name (Group 18)
    };
    Figure figure;
    bool found = false;
    QString match; // "account 1101 Cash · debit total", "code 1101"; empty when not found
    By by = By::None;
    // By::Fact: the fact matched; Facts::rowsOf gives the rows it was taken from.
    std::optional<Fact> fact;
};

// The figures of one answer, each found in the data sent or not. A figure not found is one the data
// cannot give as it stands: it is never called wrong.
struct FigureCheck {
    std::vector<CheckedFigure> figures; // in reading order

    [[nodiscard]] int found() const;
    [[nodiscard]] int total() const { return static_cast<int>(figures.size()); }
    // The figures not found, as written.
    [[nodiscard]] QStringList notFound() const;
    // "Figures: 9 of 11 found in the data".
    [[nodiscard]] QString line() const;
    // The line, then "; not found: 18.4%, 12,400" when any was not found.
    [[nodiscard]] QString lineWithNotFound() const;
};

// Matches each figure of `answer` against the facts: equal once the fact is rounded half away from
// zero to the figure's shown decimals, in exact decimals, in either sign for a figure written without
// one; percentages against the shares. Codes, years and small counts count only when the data holds
// them as identifiers, or as a word of a name written whole around them.
[[nodiscard]] FigureCheck checkFigures(QStringView answer, const Facts& facts);

// The answer with a dagger after every figure not found, then a short list of them under it: marks
// that survive printing in black and white. The answer as it is when every figure was found.
[[nodiscard]] QString markNotFound(const QString& answer, const FigureCheck& check);

} // namespace figures
