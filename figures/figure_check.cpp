#include "figures/figure_check.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace figures {
namespace {

using base::Int128;

constexpr char16_t kDagger = 0x2020;

// The magnitudes, in the facts' units, that round to what the reading shows: [low, high], and the
// one it stands for exactly.
struct Bounds {
    Int128 low = 0;
    Int128 high = 0;
    Int128 center = 0;
};

std::optional<Bounds> boundsOf(const Reading& r, int decimals) {
    // One shown place is 10^p units of the facts.
    const int p = decimals + r.exponent;
    if (p > 36 || p < -36)
        return std::nullopt;
    if (p < 0) {
        // More decimals shown than the data has: the extra ones must be zeros.
        const Int128 step = base::pow10(-p);
        if (r.digits % step != 0)
            return std::nullopt;
        const Int128 v = r.digits / step;
        return Bounds{v, v, v};
    }
    const std::optional<Int128> center = base::shiftLeft(r.digits, p);
    if (!center)
        return std::nullopt; // beyond any fact
    const Int128 half = p == 0 ? 0 : base::pow10(p) / 2;
    const std::optional<Int128> high = base::checkedAdd(*center, p == 0 ? 0 : half - 1);
    return Bounds{std::max<Int128>(0, *center - half), high.value_or(*center), *center};
}

bool plainer(const Fact& a, const Fact& b) {
    return std::tuple(a.kind, a.where, a.column, a.row) < std::tuple(b.kind, b.where, b.column, b.row);
}

// The fact the reading rounds from that lies closest to it (of those as close, one of the figure's
// sign, then the plainest), and the other facts of the same kind and value.
struct Found {
    const Fact* fact = nullptr;
    std::vector<const Fact*> alike;
};

Found matchAmount(const Reading& r, const Figure& f, const Facts& facts) {
    Found found;
    const std::optional<Bounds> bounds = boundsOf(r, facts.decimals());
    if (!bounds)
        return found;
    Int128 bestDistance = 0;
    for (const Fact& fact : facts.within(bounds->low, bounds->high)) {
        if (f.negative && fact.value >= 0)
            continue;
        const Int128 distance = base::magnitude(base::magnitude(fact.value) - bounds->center);
        // As close, a fact of the sign the figure is written with goes first.
        const auto better = [&] {
            if (distance != bestDistance)
                return distance < bestDistance;
            const bool signed_ = (fact.value < 0) == f.negative;
            const bool bestSigned = (found.fact->value < 0) == f.negative;
            return signed_ != bestSigned ? signed_ : plainer(fact, *found.fact);
        };
        if (!found.fact || better()) {
            found.fact = &fact;
            bestDistance = distance;
        }
    }
    if (found.fact)
        for (const Fact& fact :
             facts.within(base::magnitude(found.fact->value), base::magnitude(found.fact->value)))
            if (&fact != found.fact && fact.value == found.fact->value && fact.kind == found.fact->kind)
                found.alike.push_back(&fact);
    return found;
}

// A share read as the percentage shown: round(100 × part / whole, decimals) equals the digits.
Found matchShare(const Reading& r, const Figure& f, const Facts& facts) {
    Found found;
    if (r.exponent > 0)
        return found;
    const std::vector<double>& percents = facts.sharePercents();
    // The near percentages only pick the shares to look at; the exact test decides.
    const double margin = r.unit + r.value * 1e-9;
    std::vector<std::size_t> near;
    for (const double at : {-r.value, r.value}) // a figure without a sign may stand for a negative share
        for (auto it = std::lower_bound(percents.begin(), percents.end(), at - margin);
             it != percents.end() && *it <= at + margin; ++it)
            near.push_back(static_cast<std::size_t>(it - percents.begin()));
    std::sort(near.begin(), near.end());
    near.erase(std::unique(near.begin(), near.end()), near.end());
    double bestDistance = 0;
    for (const std::size_t i : near) {
        const Fact& share = facts.shares()[i];
        const double percent = percents[i];
        const Int128 whole = facts.wholeOf(share);
        if (f.negative && !((share.value < 0) != (whole < 0) && share.value != 0))
            continue;
        const std::optional<Int128> doubled =
            base::checkedAdd(base::magnitude(share.value), base::magnitude(share.value));
        const std::optional<Int128> twice =
            doubled ? base::shiftLeft(*doubled, 2 - r.exponent) : std::nullopt;
        const Int128 w = base::magnitude(whole);
        Int128 low = 0;
        Int128 high = 0;
        if (!twice || __builtin_mul_overflow(r.digits * 2 - 1, w, &low) || *twice < low)
            continue;
        if (!__builtin_mul_overflow(r.digits * 2 + 1, w, &high) && !(*twice < high))
            continue;
        const double distance = std::fabs(std::fabs(percent) - r.value);
        if (!found.fact || distance < bestDistance ||
            (distance == bestDistance && plainer(share, *found.fact))) {
            found.fact = &share;
            bestDistance = distance;
        }
    }
    return found;
}

// What the figure matched: the fact's name, and the names of the others of its kind and value, as a
// balanced ledger's debit and credit totals are.
QString describe(const Found& found, const Facts& facts) {
    QString text = facts.describe(*found.fact);
    if (found.alike.empty())
        return text;
    const bool onePlace = std::all_of(found.alike.begin(), found.alike.end(),
                                      [&](const Fact* f) { return f->where == found.fact->where; });
    if (!onePlace || found.fact->kind == Fact::Kind::Cell)
        return text + QStringLiteral(" (and %1 more of the same value)").arg(found.alike.size());
    QStringList columns{text.mid(text.lastIndexOf(QStringLiteral(" · ")) + 3)};
    for (const Fact* f : found.alike) {
        const QString other = facts.describe(*f);
        const QString column = other.mid(other.lastIndexOf(QStringLiteral(" · ")) + 3);
        if (!columns.contains(column)) {
            columns << column;
            text += QStringLiteral(" = ") + column;
        }
    }
    return text;
}

bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c.isMark();
}

// Whether the answer writes one of the data's names that holds the figure as one of its words, whole
// and in its place: "Group 18" around the 18.
const DataName* nameAround(QStringView answer, const Figure& f, const Facts& facts) {
    const qsizetype start = f.identifierStart;
    const qsizetype end = start + f.identifier.size();
    for (const DataName* name : facts.namesHolding(f.identifier)) {
        for (qsizetype w = 0; w < name->words.size(); ++w) {
            if (name->words[w] != f.identifier)
                continue;
            bool whole = true;
            qsizetype from = start;
            for (qsizetype k = w - 1; k >= 0 && whole; --k) {
                qsizetype q = from;
                while (q > 0 && answer[q - 1].isSpace())
                    --q;
                const QString& word = name->words[k];
                whole = q < from && q >= word.size() &&
                        identifierOf(answer.sliced(q - word.size(), word.size())) == word;
                from = q - word.size();
            }
            qsizetype to = end;
            for (qsizetype k = w + 1; k < name->words.size() && whole; ++k) {
                qsizetype q = to;
                while (q < answer.size() && answer[q].isSpace())
                    ++q;
                const QString& word = name->words[k];
                whole = q > to && q + word.size() <= answer.size() &&
                        identifierOf(answer.sliced(q, word.size())) == word;
                to = q + word.size();
            }
            if (whole && (from == 0 || !isWordChar(answer[from - 1])) &&
                (to == answer.size() || !isWordChar(answer[to])))
                return name;
        }
    }
    return nullptr;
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
        const bool codeLike =
            !figure.identifier.isEmpty() && (!figure.negative || figure.parenthesized) && !figure.percent;
        const DataName* name = nullptr;
        if (codeLike && facts.hasIdentifier(figure.identifier)) {
            checked.found = true;
            checked.by = CheckedFigure::By::Code;
            checked.match = QStringLiteral("code %1").arg(figure.text);
        } else if (codeLike && (name = nameAround(answer, figure, facts)) != nullptr) {
            checked.found = true;
            checked.by = CheckedFigure::By::Name;
            checked.match = name->label;
        } else if (figure.kind == Figure::Kind::Word) {
            continue; // a year, a count or a word of the prose
        } else {
            const auto match = [&](const Reading& r) {
                return figure.percent ? matchShare(r, figure, facts) : matchAmount(r, figure, facts);
            };
            Found found = match(figure.reading);
            if (!found.fact && figure.otherReading)
                found = match(*figure.otherReading);
            if (found.fact) {
                checked.found = true;
                checked.by = CheckedFigure::By::Fact;
                checked.fact = *found.fact;
                checked.match = describe(found, facts);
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
