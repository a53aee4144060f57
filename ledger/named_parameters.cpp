/*
 * Finds ':name' placeholders in statement text, replaces each with '?', and records their
 * upper-cased names in order. rewriteNamedParameters walks the text once and asks sqlSpanAt at
 * each position whether a comment or quoted run starts there. Such a run is copied unchanged, so
 * colons inside it are never taken as placeholders.
 */
#include "ledger/named_parameters.h"

namespace ledger {

namespace {

// Only an ASCII letter or underscore can follow the colon, so ':1' or '::' pass through as plain
// text.
bool isIdentStart(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_';
}

bool isIdentChar(QChar c) {
    const char16_t u = c.unicode();
    return isIdentStart(c) || (u >= '0' && u <= '9') || u == '$';
}

} // namespace

// Only a-z are raised, so ':abc' and 'ABC' give the same key.
QString parameterKey(QStringView name) {
    QString out = (name.startsWith(u':') ? name.mid(1) : name).toString();
    for (QChar& c : out)
        if (c.unicode() >= 'a' && c.unicode() <= 'z')
            c = QChar(c.unicode() - 32);
    return out;
}

SqlSpan sqlSpanAt(QStringView sql, qsizetype i) {
    const qsizetype n = sql.size();
    const QChar c = sql[i];
    if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
        const qsizetype end = sql.indexOf(u'\n', i);
        return {SqlSpan::LineComment, end < 0 ? n : end};
    }
    if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
        const qsizetype end = sql.indexOf(QStringView(u"*/"), i + 2);
        return {SqlSpan::BlockComment, end < 0 ? n : end + 2};
    }
    // In 'it''s' the doubled quote is skipped and the span ends just past the closing quote; an
    // unclosed quote runs to the end of the text.
    if (c == u'\'' || c == u'"') {
        qsizetype j = i + 1;
        while (j < n) {
            if (sql[j] == c) {
                if (j + 1 < n && sql[j + 1] == c) {
                    j += 2;
                    continue;
                }
                break;
            }
            ++j;
        }
        return {SqlSpan::Quoted, j < n ? j + 1 : n};
    }
    return {};
}

ParsedStatement rewriteNamedParameters(QStringView sql) {
    ParsedStatement out;
    out.sql.reserve(sql.size());
    const qsizetype n = sql.size();
    qsizetype i = 0;
    auto copyUntil = [&](qsizetype end) {
        out.sql.append(sql.mid(i, end - i));
        i = end;
    };
    while (i < n) {
        const QChar c = sql[i];
        // For any span that is not None, end lies past i, so the loop always advances.
        if (const SqlSpan span = sqlSpanAt(sql, i); span.kind != SqlSpan::None) {
            copyUntil(span.end);
        } else if (c == u':' && i + 1 < n && isIdentStart(sql[i + 1])) {
            qsizetype j = i + 1;
            while (j < n && isIdentChar(sql[j]))
                ++j;
            // Each occurrence is recorded, so ':a + :a' adds two entries.
            out.parameters.append(parameterKey(sql.mid(i + 1, j - i - 1)));
            out.sql.append(u'?');
            i = j;
        } else {
            out.sql.append(c);
            ++i;
        }
    }
    return out;
}

} // namespace ledger
