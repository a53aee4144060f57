/*
 * Formats request sizes, token usage, cost and budget refusals as the lines a user reads.
 * sizeLine, figuresLine and overBudgetLine build on tokensText and byteSize, so a change to those
 * two shows in every line.
 */
#include "app/ask/ask_texts.h"

#include <QLocale>

namespace app {
namespace {

// Counts below 1024 show exactly. Kilobytes round half up, so 1536 gives (1536 + 512) / 1024 = 2
// KB. From 1 MiB on, one decimal is shown: 1572864 gives 1.5 MB.
QString byteSize(long long bytes) {
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    if (bytes < 1024 * 1024)
        return QStringLiteral("%1 KB").arg((bytes + 512) / 1024);
    return QStringLiteral("%1 MB").arg(static_cast<double>(bytes) / (1024.0 * 1024.0), 0, 'f', 1);
}

} // namespace

QString grouped(long long n) {
    // A fixed US English locale makes the group separator a comma on any machine.
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(n);
}

QString tokensText(const RequestSize& size) {
    return (size.tokensEstimated ? QStringLiteral("≈") : QString()) + grouped(size.tokens) +
           QStringLiteral(" tokens");
}

QString sizeLine(const RequestSize& size) {
    const QString rows =
        size.form == RequestForm::Summary
            ? QStringLiteral("%1 rows in %2 groups").arg(grouped(size.rowsInRange), grouped(size.rows))
            : QStringLiteral("%1 rows").arg(grouped(size.rows));
    return rows + QStringLiteral(" · ") + byteSize(size.bytes) + QStringLiteral(" · ") + tokensText(size);
}

QString figuresLine(const RequestSize& size) {
    return (size.form == RequestForm::Summary ? QStringLiteral("summary of ") : QString()) + sizeLine(size);
}

QString cutNotice(const RequestSize& size, const QString& howToAll) {
    // Empty when nothing was cut, and always empty for a summary.
    if (!size.cut())
        return {};
    return QStringLiteral("Rows: the first %1 of %2 are sent; %3 for all of them")
        .arg(size.rows)
        .arg(size.rowsInRange)
        .arg(howToAll);
}

QString usageLine(const ai::TokenUsage& usage, const Settings& settings) {
    QString line =
        QStringLiteral("%1 + %2 tokens").arg(grouped(usage.promptTokens), grouped(usage.completionTokens));
    // Cost needs both prices. With 31,210 prompt tokens at 2.50 and 512 completion tokens at 10,
    // (78025 + 5120) / 1e6 prints as 0.0831.
    if (settings.inputPricePerMillion && settings.outputPricePerMillion) {
        const double cost = (static_cast<double>(usage.promptTokens) * *settings.inputPricePerMillion +
                             static_cast<double>(usage.completionTokens) * *settings.outputPricePerMillion) /
                            1e6;
        line += QStringLiteral(" · cost %1").arg(cost, 0, 'f', 4);
    }
    return line;
}

QString overBudgetLine(const RequestSize& size, long long budget, const Settings& settings, bool ownBudget) {
    QString text = QStringLiteral("The request is %1 (%2); the model takes %3")
                       .arg(tokensText(size), figuresLine(size), grouped(budget));
    if (!ownBudget)
        text += QStringLiteral(" (contextTokens %1 less replyReserveTokens %2)")
                    .arg(grouped(settings.contextTokens), grouped(settings.replyReserveTokens));
    return text + QStringLiteral(". Nothing was sent.");
}

} // namespace app
