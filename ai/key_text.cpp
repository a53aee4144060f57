#include "ai/key_text.h"

#include <algorithm>
#include <vector>

namespace ai {
namespace {

constexpr qsizetype kShortestPiece = 8;

} // namespace

QString withoutKey(const QString& text, std::string_view key) {
    const QString secret = QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())).trimmed();
    if (secret.isEmpty() || text.isEmpty())
        return text;
    // A key shorter than a piece is no service's key; it is taken out whole, and not at all when it
    // is so short that it would take letters out of ordinary words.
    if (secret.size() < kShortestPiece) {
        QString out = text;
        return secret.size() < 4 ? out : out.replace(secret, QStringLiteral("(the key)"));
    }
    const qsizetype shortest = kShortestPiece;
    // Longest common run ending at each pair of positions, one row at a time: the key is short and
    // this runs once per answer.
    std::vector<qsizetype> previous(static_cast<size_t>(secret.size()) + 1, 0);
    std::vector<qsizetype> current(previous.size(), 0);
    // Where each hidden span of the text begins, by where it ends; spans may overlap and are merged.
    std::vector<std::pair<qsizetype, qsizetype>> spans;
    for (qsizetype i = 0; i < text.size(); ++i) {
        qsizetype longest = 0;
        for (qsizetype j = 0; j < secret.size(); ++j) {
            const auto at = static_cast<size_t>(j) + 1;
            current[at] = text[i] == secret[j] ? previous[at - 1] + 1 : 0;
            longest = std::max(longest, current[at]);
        }
        if (longest >= shortest) {
            const qsizetype begin = i + 1 - longest;
            if (!spans.empty() && begin <= spans.back().second)
                spans.back() = {std::min(spans.back().first, begin), i + 1};
            else
                spans.emplace_back(begin, i + 1);
        }
        std::swap(previous, current);
    }
    if (spans.empty())
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    for (const auto& [begin, end] : spans) {
        out += QStringView(text).mid(from, begin - from);
        out += QStringLiteral("(the key)");
        from = end;
    }
    out += QStringView(text).mid(from);
    return out;
}

} // namespace ai
