#include "app/ask/values.h"

namespace app {

QString reportKindName(ReportKind kind) {
    switch (kind) {
    case ReportKind::TrialBalance:
        return QStringLiteral("Trial Balance");
    case ReportKind::StockTransactions:
        return QStringLiteral("Stock Transactions");
    case ReportKind::ImageQuestion:
        return QStringLiteral("Image question");
    }
    return {};
}

namespace {

// Letter case in ASCII letters only, as the accounting system compares kinds: no other script's
// letters fold into a kind's name.
bool sameName(QStringView text, const QString& name, Qt::CaseSensitivity cs) {
    if (text.size() != name.size())
        return false;
    const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c; };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t a = text[i].unicode();
        const char16_t b = name[i].unicode();
        if (cs == Qt::CaseSensitive ? a != b : lower(a) != lower(b))
            return false;
    }
    return true;
}

} // namespace

std::optional<ReportKind> reportKindNamed(QStringView text, Qt::CaseSensitivity cs) {
    for (const ReportKind kind : kReportKinds)
        if (sameName(text, reportKindName(kind), cs))
            return kind;
    return std::nullopt;
}

} // namespace app
