// The figure reader takes whatever a model writes. Every figure it reads must lie inside the text, in
// order and without overlap, spell exactly what stands there, carry a finite magnitude and have no
// more digits than a figure may; the check and the marks built on it must keep the answer's text whole.
// A figure found by a fact must be that fact rounded to what the figure shows, worked out again here
// on decimal digits, and carry the fact's sign when it is written with one. The same bytes typed into
// the rows' names and types must change no number the facts hold.
#include "figures/facts.h"
#include "figures/figure_check.h"
#include "figures/figure_reader.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using Kind = base::ValueTable::Kind;

void require(bool condition) {
    if (!condition)
        std::abort();
}

struct Row {
    const char* id;
    const char* debit;
    const char* credit;
    const char* date;
};

// Large amounts, a negative cell and shares; names and types from `name` and `type`.
template <typename Name, typename Type> base::ValueTable ledger(Name name, Type type) {
    static const Row rows[] = {{"1101", "12345678901.23", "0.00", "2026-01-05"},
                               {"1101", "0.00", "1250.00", "2026-01-05"},
                               {"2101", "0.00", "987654321098765.43", "2026-01-06"},
                               {"3101", "-5.00", "250000.00", "2026-01-06"},
                               {"4101", "0.00", "1250.00", "2026-01-07"},
                               {"5101", "4000.00", "0.00", "2026-01-07"}};
    base::ValueTable t;
    for (const auto& [column, kind] :
         {std::pair{"id", Kind::Text}, std::pair{"account_type", Kind::Text},
          std::pair{"account_name", Kind::Text}, std::pair{"debit", Kind::Number},
          std::pair{"credit", Kind::Number}, std::pair{"transaction_date", Kind::Date}})
        t.addColumn(column, kind, kind == Kind::Number ? 2 : 0);
    for (std::size_t r = 0; r < std::size(rows); ++r) {
        t.addText(0, rows[r].id);
        t.addText(1, type(r % 3));
        t.addText(2, name(r));
        t.addNumber(3, *base::parseDecimal(rows[r].debit, 2));
        t.addNumber(4, *base::parseDecimal(rows[r].credit, 2));
        t.addText(5, rows[r].date);
        t.endRow();
    }
    return t;
}

const base::ValueTable& plainRows() {
    static const base::ValueTable t = ledger([](std::size_t r) { return "Group " + std::to_string(r + 10); },
                                             [](std::size_t k) { return "type " + std::to_string(k); });
    return t;
}

// |units| × 10^-decimals rounded half away from zero to the place 10^exponent, as decimal digits
// without leading zeros; worked on the digits alone.
std::string roundedDigits(base::Int128 units, int decimals, int exponent) {
    std::string digits = base::decimalText(base::magnitude(units), 0);
    const int drop = exponent + decimals; // digits of the fact below the place shown
    if (drop <= 0) {
        digits.append(static_cast<std::size_t>(-drop), '0');
    } else {
        const bool up = static_cast<int>(digits.size()) >= drop &&
                        digits[digits.size() - static_cast<std::size_t>(drop)] >= '5';
        digits = static_cast<int>(digits.size()) > drop
                     ? digits.substr(0, digits.size() - static_cast<std::size_t>(drop))
                     : std::string("0");
        if (up) {
            int i = static_cast<int>(digits.size()) - 1;
            for (; i >= 0 && digits[static_cast<std::size_t>(i)] == '9'; --i)
                digits[static_cast<std::size_t>(i)] = '0';
            if (i < 0)
                digits.insert(digits.begin(), '1');
            else
                ++digits[static_cast<std::size_t>(i)];
        }
    }
    const std::size_t first = digits.find_first_not_of('0');
    return first == std::string::npos ? "0" : digits.substr(first);
}

bool shows(const figures::Reading& r, const figures::Fact& fact, const figures::Facts& facts) {
    return roundedDigits(fact.value, facts.decimals(), r.exponent) == base::decimalText(r.digits, 0);
}

void checkAgainst(const QString& text, const figures::Facts& facts) {
    const figures::FigureCheck check = figures::checkFigures(text, facts);
    require(check.found() <= check.total());
    using By = figures::CheckedFigure::By;
    for (const figures::CheckedFigure& c : check.figures) {
        const figures::Figure& f = c.figure;
        require(c.found == (c.by != By::None) && c.fact.has_value() == (c.by == By::Fact));
        if (c.by == By::Code)
            require(facts.hasIdentifier(f.identifier));
        if (c.by == By::Name)
            require(!facts.namesHolding(f.identifier).empty());
        if (c.by != By::Fact)
            continue;
        const figures::Fact& fact = *c.fact;
        require(f.percent == (fact.kind == figures::Fact::Kind::Share));
        if (f.percent) {
            const double whole = static_cast<double>(facts.wholeOf(fact));
            const double percent = static_cast<double>(fact.value) / whole * 100.0;
            const auto near = [&](const figures::Reading& r) {
                return std::fabs(std::fabs(percent) - r.value) <= r.unit / 2 * (1 + 1e-9) + 1e-9;
            };
            require(near(f.reading) || (f.otherReading && near(*f.otherReading)));
            require(!f.negative || percent < 0);
            continue;
        }
        require(shows(f.reading, fact, facts) || (f.otherReading && shows(*f.otherReading, fact, facts)));
        require(!f.negative || fact.value < 0);
    }
    const QString marked = figures::markNotFound(text, check);
    QString unmarked = check.found() == check.total() ? marked : marked.left(marked.lastIndexOf(u"\n\n"));
    unmarked.remove(QChar(0x2020));
    QString plain = text;
    plain.remove(QChar(0x2020));
    require(unmarked == plain);
}

// Every number the facts hold, with its kind, in one order.
std::vector<std::pair<int, std::string>> numbersOf(const figures::Facts& facts) {
    std::vector<std::pair<int, std::string>> out;
    const base::Int128 most = ~base::kNoNumber;
    for (const figures::Fact& f : facts.within(0, most))
        out.emplace_back(static_cast<int>(f.kind), base::decimalText(f.value, 0));
    for (const figures::Fact& f : facts.shares())
        out.emplace_back(static_cast<int>(f.kind),
                         base::decimalText(f.value, 0) + '/' + base::decimalText(facts.wholeOf(f), 0));
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(size));
    qsizetype previousEnd = 0;
    for (const figures::Figure& f : figures::readFigures(text)) {
        require(f.start >= previousEnd && f.length > 0 && f.start + f.length <= text.size());
        require(text.mid(f.start, f.length) == f.text);
        for (const figures::Reading* r : {&f.reading, f.otherReading ? &*f.otherReading : nullptr}) {
            if (!r)
                continue;
            require(std::isfinite(r->value) && r->value >= 0.0 && r->unit > 0.0);
            require(r->digits >= 0 &&
                    base::decimalText(r->digits, 0).size() <= std::size_t{figures::kMaxFigureDigits});
        }
        previousEnd = f.start + f.length;
    }
    static const figures::Facts plainFacts = figures::Facts::fromRows(plainRows());
    checkAgainst(text, plainFacts);

    // The same rows named and typed with the input's bytes, cut in pieces; each keeps its own group.
    const auto piece = [&](std::size_t k) {
        const std::size_t at = std::min(size, k * 7);
        return std::string(bytes.substr(at, 7));
    };
    const base::ValueTable typed =
        ledger([&](std::size_t r) { return piece(r) + '#' + std::to_string(r); },
               [&](std::size_t k) { return piece(k + 6) + '|' + std::to_string(k); });
    const figures::Facts typedFacts = figures::Facts::fromRows(typed);
    require(numbersOf(typedFacts) == numbersOf(plainFacts));
    checkAgainst(text, typedFacts);
    return 0;
}
