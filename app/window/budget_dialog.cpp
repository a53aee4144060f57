/*
 * Shows a modal question box when an ask's rows are over the token budget, and turns the button
 * clicked into a BudgetChoice. The text gives the rows' size and the budget with how it is made
 * up. It then offers the summary, or says the summary is over the budget too.
 */
#include "app/window/budget_dialog.h"

#include "app/ask/ask_texts.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

namespace app {

BudgetChoice askBudgetChoice(QWidget* parent, const RequestSize& rows, const RequestSize& summary,
                             long long budget, const Settings& settings) {
    // The summary is offered only when it fits.
    const bool summaryFits = summary.tokens <= budget;
    const QString question =
        QStringLiteral("This request is %1; the model takes %2 tokens (%3 less %4 kept for the answer).")
            .arg(figuresLine(rows), grouped(budget), grouped(settings.contextTokens),
                 grouped(settings.replyReserveTokens)) +
        QStringLiteral("\n\n") +
        (summaryFits ? QStringLiteral("Instead, the summary can be sent: %1.").arg(sizeLine(summary))
                     : QCoreApplication::translate("BudgetDialog", "The summary is over the budget too: %1.")
                           .arg(sizeLine(summary)));
    QMessageBox box(QMessageBox::Question, parent ? parent->windowTitle() : QString(), question,
                    QMessageBox::NoButton, parent);
    QPushButton* sendSummary =
        summaryFits ? box.addButton(QStringLiteral("Send the summary"), QMessageBox::AcceptRole) : nullptr;
    QPushButton* sendAnyway = box.addButton(QStringLiteral("Send anyway"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    // With no fitting summary, Cancel is the default, so a bare Enter sends nothing; when the
    // summary fits, Enter picks it.
    box.setDefaultButton(summaryFits ? sendSummary : cancel);
    box.exec();
    // sendSummary is null when the summary did not fit, so it is checked first; any other ending,
    // closing the box included, falls through to Cancel.
    if (sendSummary && box.clickedButton() == sendSummary)
        return BudgetChoice::SendSummary;
    if (box.clickedButton() == sendAnyway)
        return BudgetChoice::SendAnyway;
    return BudgetChoice::Cancel;
}

} // namespace app
