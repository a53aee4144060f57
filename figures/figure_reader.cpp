#include "figures/figure_reader.h"

#include <QChar>

#include <array>
#include <cmath>
#include <string>

namespace figures {

int digitValue(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= 0x0660 && c <= 0x0669) // Arabic-Indic
        return c - 0x0660;
    if (c >= 0x06F0 && c <= 0x06F9) // Eastern Arabic-Indic
        return c - 0x06F0;
    return -1;
}

namespace {

constexpr char16_t kArabicDecimal = 0x066B;
constexpr char16_t kArabicThousands = 0x066C;

bool isDigit(char16_t c) {
    return digitValue(c) >= 0;
}

// Arabic marks and the tatweel belong to the word they sit in.
bool isLetter(QChar c) {
    return c.isLetter() || c.isMark();
}

bool isWordChar(QChar c) {
    return isDigit(c.unicode()) || isLetter(c);
}

bool isConnector(char16_t c) {
    return c == u'-' || c == u'_' || c == u'/' || c == u':';
}

bool isGroupSpace(char16_t c) {
    return c == u' ' || c == 0x00A0 || c == 0x202F;
}

// Any dash stands for a minus where a sign can stand: answers write the hyphen, the minus sign, the en
// dash and the full-width hyphen-minus alike.
bool isMinus(QChar c) {
    return c.category() == QChar::Punctuation_Dash || c.unicode() == 0x2212;
}

bool isPercent(char16_t c) {
    return c == u'%' || c == 0x066A;
}

bool isCurrency(QChar c) {
    return c.category() == QChar::Symbol_Currency;
}

bool isSeparator(char16_t c) {
    return c == u',' || c == u'.' || c == kArabicDecimal || c == kArabicThousands || isGroupSpace(c);
}

// Month names next to a small number make it part of a date.
bool isMonthName(QStringView word) {
    static const std::array<QStringView, 44> kMonths{
        u"january",   u"february", u"march",    u"april",    u"may",    u"june",   u"july",   u"august",
        u"september", u"october",  u"november", u"december", u"jan",    u"feb",    u"mar",    u"apr",
        u"jun",       u"jul",      u"aug",      u"sep",      u"sept",   u"oct",    u"nov",    u"dec",
        u"يناير",     u"فبراير",   u"مارس",     u"أبريل",    u"ابريل",  u"مايو",   u"يونيو",  u"يوليو",
        u"أغسطس",     u"اغسطس",    u"سبتمبر",   u"أكتوبر",   u"اكتوبر", u"نوفمبر", u"ديسمبر", u"شباط",
        u"حزيران",    u"تموز",     u"أيلول",    u"تشرين"};
    for (const QStringView m : kMonths)
        if (word.compare(m, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

struct Scale {
    QStringView word;
    int power; // of ten
};

// Words that multiply the figure before them.
const std::array<Scale, 20> kScales{
    {{u"thousand", 3}, {u"million", 6}, {u"billion", 9}, {u"trillion", 12}, {u"k", 3},
     {u"m", 6},        {u"mn", 6},      {u"bn", 9},      {u"tn", 12},       {u"ألف", 3},
     {u"آلاف", 3},     {u"الف", 3},     {u"مليون", 6},   {u"ملايين", 6},    {u"مليار", 9},
     {u"مليارات", 9},  {u"بليون", 9},   {u"ترليون", 12}, {u"تريليون", 12},  {u"تريليونات", 12}}};

// Currency codes answers write against the digits (SAR1,250.00, 1,250SAR).
const std::array<QStringView, 28> kCurrencyCodes{u"SAR", u"USD", u"EUR", u"GBP", u"AED", u"KWD", u"QAR",
                                                 u"BHD", u"OMR", u"EGP", u"JOD", u"IQD", u"LYD", u"TND",
                                                 u"MAD", u"DZD", u"SYP", u"LBP", u"YER", u"SDG", u"TRY",
                                                 u"INR", u"PKR", u"CNY", u"JPY", u"CHF", u"CAD", u"AUD"};

bool isCurrencyCode(QStringView word) {
    for (const QStringView code : kCurrencyCodes)
        if (word.compare(code, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Arabic joins "و" (and), "ب" (by), "ل" (for), "ف" (so) and "ك" (as) to the word after them, a number
// too; one or two of them, perhaps drawn out with a tatweel, make no word of their own.
bool isArabicJoiner(QStringView word) {
    int letters = 0;
    for (const QChar c : word) {
        const char16_t u = c.unicode();
        if (u == 0x0640 || c.isMark())
            continue;
        if (u != 0x0648 && u != 0x0628 && u != 0x0644 && u != 0x0641 && u != 0x0643)
            return false;
        ++letters;
    }
    return letters >= 1 && letters <= 2;
}

// The word of letters that starts at `i`, and where it ends.
qsizetype letterWordEnd(QStringView s, qsizetype i) {
    while (i < s.size() && isLetter(s[i]))
        ++i;
    return i;
}

// The word of letters that ends just before `end`.
qsizetype letterWordStart(QStringView s, qsizetype end) {
    while (end > 0 && isLetter(s[end - 1]))
        --end;
    return end;
}

// The digit groups and the separators between them, as written from one start.
struct Groups {
    std::vector<std::string> digits; // ASCII digits of each group
    std::vector<char16_t> seps;      // seps[k] stands between digits[k] and digits[k + 1]
    qsizetype end = 0;
};

qsizetype digitRun(QStringView s, qsizetype i, std::string& out) {
    while (i < s.size() && isDigit(s[i].unicode())) {
        out.push_back(static_cast<char>('0' + digitValue(s[i].unicode())));
        ++i;
    }
    return i;
}

Groups readGroups(QStringView s, qsizetype i) {
    Groups g;
    g.digits.emplace_back();
    i = digitRun(s, i, g.digits.back());
    while (i + 1 < s.size() && isSeparator(s[i].unicode()) && isDigit(s[i + 1].unicode())) {
        const char16_t sep = s[i].unicode();
        std::string next;
        const qsizetype after = digitRun(s, i + 1, next);
        // A space groups thousands only between a short first group and runs of exactly three digits.
        if (isGroupSpace(sep)) {
            const bool groupedSoFar =
                g.digits.front().size() <= 3 &&
                (g.seps.empty() || isGroupSpace(g.seps.back()) || g.seps.back() == kArabicThousands ||
                 g.seps.back() == u',' || g.seps.back() == u'.');
            if (next.size() != 3 || !groupedSoFar)
                break;
        }
        g.seps.push_back(sep);
        g.digits.push_back(std::move(next));
        i = after;
    }
    g.end = i;
    return g;
}

// Sets the reading's shown place and near value from its digits.
void place(Reading& r, int power) {
    r.exponent = power - r.decimals;
    r.unit = std::pow(10.0, r.exponent);
    r.value = static_cast<double>(r.digits) * r.unit;
}

bool thousandsValid(const Groups& g, std::size_t groupsBeforeDecimal) {
    if (groupsBeforeDecimal <= 1)
        return true;
    const std::size_t first = g.digits[0].size();
    if (first < 1 || first > 3)
        return false;
    for (std::size_t k = 1; k < groupsBeforeDecimal; ++k) {
        const std::size_t n = g.digits[k].size();
        // Three digits a group; the Indian grouping's twos are taken before the last three.
        if (n != 3 && !(n == 2 && k + 1 < groupsBeforeDecimal))
            return false;
    }
    return true;
}

std::optional<Reading> readingOf(const Groups& g, std::optional<std::size_t> decimalAt) {
    const std::size_t before = decimalAt ? *decimalAt + 1 : g.digits.size();
    if (!thousandsValid(g, before))
        return std::nullopt;
    std::string integer;
    for (std::size_t k = 0; k < before; ++k)
        integer += g.digits[k];
    const std::string fraction = decimalAt ? g.digits[*decimalAt + 1] : std::string();
    // Too many digits to be an amount: no figure, rather than a number read wrong.
    if (integer.size() + fraction.size() > static_cast<std::size_t>(kMaxFigureDigits))
        return std::nullopt;
    Reading r;
    for (const char c : integer + fraction)
        r.digits = r.digits * 10 + (c - '0');
    r.decimals = static_cast<int>(fraction.size());
    place(r, 0);
    return r;
}

bool isDateShape(const Groups& g) {
    if (g.seps.size() != 2 || g.seps[0] != u'.' || g.seps[1] != u'.')
        return false;
    const auto n = [&](std::size_t k) { return g.digits[k].size(); };
    return (n(0) <= 2 && n(1) <= 2 && (n(2) == 4 || n(2) == 2)) || (n(0) == 4 && n(1) <= 2 && n(2) <= 2);
}

struct Readings {
    Reading main;
    std::optional<Reading> other;
};

// Which separator is the decimal one: the Arabic decimal separator always; of a comma and a period
// both written, the last; one alone that is repeated groups thousands; a period alone before three
// digits is read both ways.
std::optional<Readings> interpret(const Groups& g) {
    const auto single = [](std::optional<Reading> r) -> std::optional<Readings> {
        if (!r)
            return std::nullopt;
        return Readings{*r, std::nullopt};
    };
    if (g.seps.empty())
        return single(readingOf(g, std::nullopt));
    const std::size_t last = g.seps.size() - 1;
    int commas = 0, periods = 0, arabicDecimals = 0;
    for (const char16_t c : g.seps) {
        commas += c == u',';
        periods += c == u'.';
        arabicDecimals += c == kArabicDecimal;
    }
    std::optional<std::size_t> decimalAt;
    if (arabicDecimals > 0) {
        if (arabicDecimals > 1 || g.seps[last] != kArabicDecimal)
            return std::nullopt;
        decimalAt = last;
    } else if (commas > 0 && periods > 0) {
        const char16_t d = g.seps[last];
        if ((d == u',' && commas != 1) || (d == u'.' && periods != 1))
            return std::nullopt;
        decimalAt = last;
    } else if (commas + periods == 1) {
        const char16_t k = commas ? u',' : u'.';
        if (g.seps[last] != k)
            return std::nullopt; // a group space after a decimal separator
        const bool threeAfter = g.digits[last + 1].size() == 3;
        const bool aloneAndShort = g.seps.size() == 1 && g.digits[0].size() <= 3 && g.digits[0] != "0";
        if (threeAfter && aloneAndShort) {
            const auto asThousands = readingOf(g, std::nullopt);
            const auto asDecimal = readingOf(g, last);
            if (!asThousands || !asDecimal)
                return std::nullopt;
            // A comma before three digits groups thousands (three decimals after a comma are rare in
            // amounts); a period there is read both ways, as 12.400 is twelve thousand four hundred in
            // much of the world.
            return k == u',' ? Readings{*asThousands, std::nullopt} : Readings{*asDecimal, asThousands};
        }
        decimalAt = last;
    }
    return single(readingOf(g, decimalAt));
}

// A word of letters, digits and joining marks (A-100, 2026-01-31, Q1, 10:30).
struct Word {
    qsizetype end = 0;
    bool letters = false;
    bool connectors = false;
};

Word scanWord(QStringView s, qsizetype i) {
    Word w;
    qsizetype j = i;
    while (j < s.size()) {
        const QChar c = s[j];
        if (isDigit(c.unicode())) {
            ++j;
        } else if (isLetter(c)) {
            w.letters = true;
            ++j;
        } else if (isConnector(c.unicode()) && j > i && j + 1 < s.size() && isWordChar(s[j + 1])) {
            w.connectors = true;
            ++j;
        } else {
            break;
        }
    }
    w.end = j;
    return w;
}

bool hasDigit(QStringView w) {
    for (const QChar c : w)
        if (isDigit(c.unicode()))
            return true;
    return false;
}

// Digits joined by -, / or : that make a date (2026-01-31, 31/01/2026, 2026-01) or a time (10:30).
bool isDateOrTime(QStringView w) {
    if (w.contains(u':'))
        return true;
    std::vector<qsizetype> parts{0};
    for (const QChar c : w) {
        if (c == u'-' || c == u'/')
            parts.push_back(0);
        else if (c == u'_')
            return false;
        else
            ++parts.back();
    }
    if (parts.size() == 2)
        return parts[0] == 4 && parts[1] <= 2;
    if (parts.size() != 3)
        return false;
    return (parts[0] == 4 && parts[1] <= 2 && parts[2] <= 2) ||
           (parts[0] <= 2 && parts[1] <= 2 && (parts[2] == 4 || parts[2] == 2));
}

// Only spaces or a bullet stand before `i` on its line.
bool startsLine(QStringView s, qsizetype i) {
    for (qsizetype k = i - 1; k >= 0; --k) {
        const char16_t c = s[k].unicode();
        if (c == u'\n' || c == u'\r' || c == 0x2029)
            return true;
        if (!(c == u' ' || c == u'\t' || c == 0x00A0 || c == u'-' || c == u'*' || c == 0x2022 || c == u'#' ||
              c == u'>' || c == 0x200F || c == 0x200E))
            return false;
    }
    return true;
}

qsizetype skipSpaces(QStringView s, qsizetype i) {
    while (i < s.size() && isGroupSpace(s[i].unicode()))
        ++i;
    return i;
}

qsizetype skipSpacesBack(QStringView s, qsizetype i) {
    while (i > 0 && isGroupSpace(s[i - 1].unicode()))
        --i;
    return i;
}

bool nextToMonth(QStringView s, qsizetype start, qsizetype end) {
    const qsizetype before = skipSpacesBack(s, start);
    const qsizetype from = letterWordStart(s, before);
    if (from < before && isMonthName(s.sliced(from, before - from)))
        return true;
    const qsizetype after = skipSpaces(s, end);
    const qsizetype to = letterWordEnd(s, after);
    return to > after && isMonthName(s.sliced(after, to - after));
}

// The scale word after a figure ("1.2 million", "12k"), where it ends and its power of ten.
std::optional<std::pair<qsizetype, int>> scaleAfter(QStringView s, qsizetype end) {
    const qsizetype from = skipSpaces(s, end);
    const qsizetype to = letterWordEnd(s, from);
    if (to == from)
        return std::nullopt;
    const QStringView word = s.sliced(from, to - from);
    for (const Scale& scale : kScales) {
        // Single letters only when written against the digits: "12k", not "12 m of cable".
        if (word.size() <= 2 && from != end)
            continue;
        if (word.compare(scale.word, Qt::CaseInsensitive) == 0)
            return std::pair{to, scale.power};
    }
    return std::nullopt;
}

// Digits with a scale written against them: 12k, 3bn.
bool digitsThenScale(QStringView s, qsizetype i, qsizetype end) {
    qsizetype k = i;
    while (k < end && isDigit(s[k].unicode()))
        ++k;
    const auto scale = scaleAfter(s, k);
    return k > i && scale && scale->first == end;
}

// A digit follows a comma, period or Arabic separator at `i`: the number written there goes on.
bool numberGoesOn(QStringView s, qsizetype i) {
    return i + 1 < s.size() && isSeparator(s[i].unicode()) && !isGroupSpace(s[i].unicode()) &&
           isDigit(s[i + 1].unicode());
}

// Where the figure starts in a word of letters written against digits: SAR1,250.00, و250, بـ1٬250,
// USD500; -1 for a code such as A7, Q1 or X-99. The letters are a word of their own when they are a
// currency code or Arabic joining letters, or when the digits go on past a separator, as no code does.
qsizetype gluedNumberStart(QStringView s, qsizetype i, qsizetype wordEnd) {
    qsizetype d = i;
    while (d < wordEnd && !isDigit(s[d].unicode()))
        ++d;
    if (d == wordEnd)
        return -1;
    const qsizetype lettersEnd = isMinus(s[d - 1]) ? d - 1 : d;
    if (lettersEnd == i)
        return -1;
    for (qsizetype k = i; k < lettersEnd; ++k)
        if (!isLetter(s[k]))
            return -1;
    qsizetype e = d;
    while (e < wordEnd && isDigit(s[e].unicode()))
        ++e;
    if (e != wordEnd)
        return -1;
    const QStringView letters = s.sliced(i, lettersEnd - i);
    return numberGoesOn(s, e) || isArabicJoiner(letters) || isCurrencyCode(letters) ? d : -1;
}

// Past the digits and separators that go on from `i`.
qsizetype skipNumber(QStringView s, qsizetype i) {
    while (i < s.size() && (isDigit(s[i].unicode()) || numberGoesOn(s, i)))
        ++i;
    return i;
}

} // namespace

QString identifierOf(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const int d = digitValue(c.unicode());
        out += d >= 0 ? QChar(u'0' + d) : c.toLower();
    }
    return out;
}

std::vector<Figure> readFigures(QStringView s) {
    std::vector<Figure> out;
    qsizetype gluedDash = -1; // a dash between letters and the digits written against them
    qsizetype i = 0;
    while (i < s.size()) {
        const QChar c = s[i];
        if (!isWordChar(c)) {
            ++i;
            continue;
        }
        const Word word = scanWord(s, i);
        if (!isDigit(c.unicode())) {
            if (const qsizetype digits = gluedNumberStart(s, i, word.end); digits >= 0) {
                gluedDash = isMinus(s[digits - 1]) ? digits - 1 : -1;
                i = digits;
                continue;
            }
        }
        if (!isDigit(c.unicode()) || word.connectors || (word.letters && !digitsThenScale(s, i, word.end))) {
            // Words of letters, codes with letters, dates and times; a word with digits may be an
            // identifier of the data.
            const QStringView w = s.sliced(i, word.end - i);
            if (hasDigit(w) && (word.letters || !isDateOrTime(w))) {
                Figure f;
                f.kind = Figure::Kind::Word;
                f.start = i;
                f.length = word.end - i;
                f.text = w.toString();
                f.identifier = identifierOf(w);
                f.identifierStart = i;
                out.push_back(std::move(f));
            }
            i = word.end;
            // Digits that go on past a separator (1101-77,250) are no figure of their own.
            if (isDigit(s[i - 1].unicode()) && numberGoesOn(s, i))
                i = skipNumber(s, i);
            continue;
        }

        const Groups g = readGroups(s, i);
        qsizetype end = g.end;
        // Skip the rest of a run of separators and digits that did not make a number (1.2.3.4).
        const auto skipTail = [&] {
            qsizetype k = end;
            while (k < s.size() && (isDigit(s[k].unicode()) || isSeparator(s[k].unicode())) &&
                   !isGroupSpace(s[k].unicode()))
                ++k;
            return k;
        };
        if (isDateShape(g)) {
            i = end;
            continue;
        }
        const std::optional<Readings> readings = interpret(g);
        if (!readings) {
            i = skipTail();
            continue;
        }
        // Digits glued to letters after the separators (1,200abc) make no figure; a currency code
        // there (1,250SAR) is a word of its own.
        if (end < s.size() && isLetter(s[end]) && !scaleAfter(s, end) &&
            !isCurrencyCode(s.sliced(end, letterWordEnd(s, end) - end))) {
            i = letterWordEnd(s, end);
            continue;
        }

        // Marks before the digits belong to this figure only when the previous one has not taken them.
        const qsizetype floor = out.empty() ? 0 : out.back().start + out.back().length;
        Figure f;
        f.reading = readings->main;
        f.otherReading = readings->other;
        qsizetype start = i;
        const bool plainInteger = g.seps.empty();

        if (end < s.size() && s[end] == u'.' && end + 1 < s.size() && isDigit(s[end + 1].unicode())) {
            // 1.2.3 stopped by an invalid group: a section number.
            i = skipTail();
            continue;
        }

        if (const qsizetype p = skipSpaces(s, end); p < s.size() && isPercent(s[p].unicode())) {
            f.percent = true;
            end = p + 1;
        } else if (start > floor && isPercent(s[start - 1].unicode())) {
            f.percent = true;
            --start;
        }
        if (!f.percent) {
            if (const auto scale = scaleAfter(s, end)) {
                end = scale->first;
                for (Reading* r : {&f.reading, f.otherReading ? &*f.otherReading : nullptr})
                    if (r)
                        place(*r, scale->second);
            }
        }

        // A minus before the digits, perhaps with a currency sign between: -1,200, -$1,200.
        qsizetype k = start;
        while (k > floor && isCurrency(s[k - 1]))
            --k;
        if (k > floor && isMinus(s[k - 1]) && (k == 1 || !isWordChar(s[k - 2]) || k - 1 == gluedDash)) {
            f.negative = true;
            start = k - 1;
        } else if (end < s.size() && isMinus(s[end]) && (end + 1 == s.size() || !isWordChar(s[end + 1]))) {
            // The minus after the amount, as ledgers print it: 250,000.00-.
            f.negative = true;
            ++end;
        } else if (!f.percent) {
            // Parentheses around the amount alone: (12,400), ($ 12,400).
            qsizetype open = k;
            while (open > floor && (isGroupSpace(s[open - 1].unicode()) || isCurrency(s[open - 1])))
                --open;
            qsizetype close = end;
            while (close < s.size() && (isGroupSpace(s[close].unicode()) || isCurrency(s[close])))
                ++close;
            if (open > floor && s[open - 1] == u'(' && close < s.size() && s[close] == u')') {
                f.negative = true;
                f.parenthesized = true;
                start = open - 1;
                end = close + 1;
            }
        }

        const bool bare = plainInteger && !f.negative && !f.percent && end == g.end;
        // List numbers: "1." or "2)" at the start of a line.
        if (bare && startsLine(s, i) && end < s.size() && (s[end] == u'.' || s[end] == u')') &&
            (end + 1 == s.size() || s[end + 1].isSpace())) {
            i = end + 1;
            continue;
        }
        // Days of a date written with its month's name.
        if (bare && f.reading.value >= 1 && f.reading.value <= 31 && g.digits[0].size() <= 2 &&
            nextToMonth(s, i, end)) {
            i = end;
            continue;
        }

        f.start = start;
        f.length = end - start;
        f.text = s.sliced(start, end - start).toString();
        f.identifier = QString::fromStdString(plainInteger ? g.digits[0] : std::string());
        f.identifierStart = i;
        // Years and small counts are no figures to check; the data may still hold them as codes.
        const bool year = g.digits[0].size() == 4 && f.reading.value >= 1900 && f.reading.value <= 2100;
        if (bare && (year || g.digits[0].size() == 1))
            f.kind = Figure::Kind::Word;
        out.push_back(std::move(f));
        i = end;
    }
    return out;
}

} // namespace figures
