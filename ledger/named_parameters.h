#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace ledger {

// ":name" placeholders rewritten to "?" outside quoted strings, quoted identifiers and comments;
// names are returned upper-cased in order of appearance (one entry per placeholder).
struct ParsedStatement {
    QString sql;
    QStringList parameters;
};
[[nodiscard]] ParsedStatement rewriteNamedParameters(QStringView sql);

// The name a placeholder is matched by: without its colon, ASCII letters upper-cased.
[[nodiscard]] QString parameterKey(QStringView name);

// Statement text that is not SQL to look into (for placeholders, or for a script's terminators):
// a "--" comment up to its line end, a "/* */" comment, or quoted text or identifier, in which a
// doubled quote stays inside. end is where it stops (the text's size when it is not closed).
struct SqlSpan {
    enum Kind { None, LineComment, BlockComment, Quoted } kind = None;
    qsizetype end = 0;
};
[[nodiscard]] SqlSpan sqlSpanAt(QStringView sql, qsizetype i);

} // namespace ledger
