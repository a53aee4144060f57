#pragma once

#include "figures/facts.h"
#include "figures/figure_reader.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

namespace figures {

// A figure of the answer and what it matched in the data sent.
struct CheckedFigure {
    Figure figure;
    bool found = false;
    QString match; // "account 1101 Cash · debit total", "code 1101"; empty when not found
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

// Matches each figure of `answer` against the facts: equal once the fact is rounded to the figure's
// shown decimals, in either sign for a figure written without one; percentages against the shares.
// Codes, years and small counts count only when the data holds them as identifiers.
[[nodiscard]] FigureCheck checkFigures(QStringView answer, const Facts& facts);

// The answer with a dagger after every figure not found, then a short list of them under it: marks
// that survive printing in black and white. The answer as it is when every figure was found.
[[nodiscard]] QString markNotFound(const QString& answer, const FigureCheck& check);

} // namespace figures
