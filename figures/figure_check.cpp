#include "figures/figure_check.h"

#include <cmath>
#include <limits>
#include <tuple>

namespace figures {
namespace {

constexpr char16_t kDagger = 0x2020;

// The closest fact that the reading rounds from, or none.
const Fact* matchReading(const Reading& r, const Figure& f, const Facts& facts) {
    // Half the last place shown, widened by a hair for binary fractions (0.125 rounds either way).
    const double slack = r.unit / 2.0 * (1.0 + 1e-9) + std::fabs(r.value) * 1e-12;
    const auto [begin, end] = facts.near(r.value - slack, r.value + slack);
    const Fact* best = nullptr;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const Fact* fact = begin; fact != end; ++fact) {
        if (f.percent != (fact->kind == Fact::Kind::Share))
            continue;
        if (f.negative && fact->value >= 0.0)
            continue;
        const double distance = std::fabs(std::fabs(fact->value) - r.value);
        // Sums of the same amounts in another order differ in their last bits: such facts tie.
        const double noise = r.unit * 1e-6;
        const bool tie = best && std::fabs(distance - bestDistance) <= noise;
        // Ties go to the plainest fact (a cell before a total), then the first place and column the data
        // named.
        if ((!tie && distance < bestDistance) ||
            (tie && std::tuple(fact->kind, fact->where, fact->column) <
                        std::tuple(best->kind, best->where, best->column))) {
            best = fact;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace

int FigureCheck::found() const {
    int n = 0;
    for (const CheckedFigure& f : figures)
        n += f.found ? 1 : 0;
    return n;
}

QStringList FigureCheck::notFound() const {
    QStringList out;
    for (const CheckedFigure& f : figures)
        if (!f.found)
            out << f.figure.text;
    return out;
}

QString FigureCheck::line() const {
    return QStringLiteral("Figures: %1 of %2 found in the data").arg(found()).arg(total());
}

QString FigureCheck::lineWithNotFound() const {
    const QStringList missing = notFound();
    return missing.isEmpty() ? line()
                             : line() + QStringLiteral("; not found: ") + missing.join(QStringLiteral(", "));
}

FigureCheck checkFigures(QStringView answer, const Facts& facts) {
    FigureCheck check;
    for (Figure& figure : readFigures(answer)) {
        CheckedFigure checked;
        // A code may stand in parentheses, "Cash (1101)", but never after a minus.
        const bool asIdentifier = !figure.identifier.isEmpty() &&
                                  (!figure.negative || figure.parenthesized) && !figure.percent &&
                                  facts.hasIdentifier(figure.identifier);
        if (figure.kind == Figure::Kind::Word) {
            if (!asIdentifier)
                continue; // a year, a count or a word of the prose
            checked.found = true;
            checked.match = QStringLiteral("code %1").arg(figure.text);
        } else if (asIdentifier) {
            checked.found = true;
            checked.match = QStringLiteral("code %1").arg(figure.text);
        } else {
            const Fact* fact = matchReading(figure.reading, figure, facts);
            if (!fact && figure.otherReading)
                fact = matchReading(*figure.otherReading, figure, facts);
            if (fact) {
                checked.found = true;
                checked.match = facts.describe(*fact);
            }
        }
        checked.figure = std::move(figure);
        check.figures.push_back(std::move(checked));
    }
    return check;
}

QString markNotFound(const QString& answer, const FigureCheck& check) {
    const QStringList missing = check.notFound();
    if (missing.isEmpty())
        return answer;
    QString out;
    out.reserve(answer.size() + missing.size() * 2 + 64);
    qsizetype at = 0;
    for (const CheckedFigure& f : check.figures) {
        if (f.found)
            continue;
        // The text may have been shown and taken back from a box that changed its line breaks: a figure
        // not at its offset is looked for after the last one.
        qsizetype start = f.figure.start;
        const qsizetype length = f.figure.text.size();
        if (start < at || start + length > answer.size() ||
            QStringView(answer).sliced(start, length) != f.figure.text) {
            start = answer.indexOf(f.figure.text, at);
            if (start < 0)
                continue;
        }
        const qsizetype end = start + length;
        out += QStringView(answer).sliced(at, end - at);
        out += QChar(kDagger);
        at = end;
    }
    out += QStringView(answer).sliced(at);
    out += QStringLiteral("\n\n") + QChar(kDagger) + QStringLiteral(" not found in the data sent: ") +
           missing.join(QStringLiteral(", "));
    return out;
}

} // namespace figures
