#include "app/window/budget_dialog.h"

#include "app/ask/ask_texts.h"

#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

namespace app {

BudgetChoice askBudgetChoice(QWidget* parent, const RequestSize& rows, const RequestSize& summary,
                             long long budget, const Settings& settings) {
    QMessageBox box(QMessageBox::Question, parent ? parent->windowTitle() : QString(),
                    QStringLiteral("This request is %1; the model takes %2 tokens (%3 less %4 kept for the "
                                   "answer).\n\nInstead, the summary can be sent: %5.")
                        .arg(figuresLine(rows), grouped(budget), grouped(settings.contextTokens),
                             grouped(settings.replyReserveTokens), sizeLine(summary)),
                    QMessageBox::NoButton, parent);
    QPushButton* sendSummary = box.addButton(QStringLiteral("Send the summary"), QMessageBox::AcceptRole);
    QPushButton* sendAnyway = box.addButton(QStringLiteral("Send anyway"), QMessageBox::DestructiveRole);
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(sendSummary);
    box.exec();
    if (box.clickedButton() == sendSummary)
        return BudgetChoice::SendSummary;
    if (box.clickedButton() == sendAnyway)
        return BudgetChoice::SendAnyway;
    return BudgetChoice::Cancel;
}

} // namespace app
