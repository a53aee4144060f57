/*
 * Shows the history of asks in a table read from a history::Store, filtered by the search text,
 * with commands to open, delete, undo a delete and clear all. Every change goes to the store first
 * and then refresh() rebuilds the whole table, so the view always follows the file. Each row keeps
 * its entry's id on the first cell, and selectedId() reads it back. Deleted entries are kept whole
 * in deleted_, newest at the back, so Undo can restore them one by one while the dialog lives.
 * Store failures appear in the notice label rather than as thrown errors.
 */
#include "app/window/history_dialog.h"

#include "app/ask/ask_history.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>

namespace app {
namespace {

// Enough for a year of daily asks; a search reaches older ones.
constexpr int kListed = 1000;

// Only the answer's first line, trimmed; a line over 120 characters keeps its first 120 and gets
// an ellipsis, so one long answer cannot widen the column.
QString firstLine(const QString& text) {
    const QString line = text.section(QLatin1Char('\n'), 0, 0).trimmed();
    return line.size() > 120 ? line.left(120) + QStringLiteral("…") : line;
}

} // namespace

// The store is opened in the initialiser, so a file that cannot be opened makes the constructor
// throw before any widget is built.
HistoryDialog::HistoryDialog(const QString& path, QWidget* parent)
    : QDialog(parent)
    , store_(std::make_unique<history::Store>(path)) {
    setObjectName(QStringLiteral("historyDialog"));
    setWindowTitle(QStringLiteral("History"));
    resize(980, 520);
    // An audit trail must not go with a press of Enter: the question's default is No.
    confirm_ = [](QWidget* parent, const QString& question) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Clear history"), question,
                        QMessageBox::Yes | QMessageBox::No, parent);
        box.setDefaultButton(QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    };

    search = new QLineEdit(this);
    search->setObjectName(QStringLiteral("historySearch"));
    search->setPlaceholderText(QStringLiteral("Search prompts and answers"));
    search->setClearButtonEnabled(true);

    notice = new QLabel(this);
    notice->setObjectName(QStringLiteral("historyNotice"));
    notice->setWordWrap(true);
    notice->setText(store_->notice());
    // The store's own notice shows from the start; showError later writes over the same label.
    notice->setVisible(!store_->notice().isEmpty());

    list = new QTableWidget(0, 7, this);
    list->setObjectName(QStringLiteral("historyList"));
    list->setHorizontalHeaderLabels({QStringLiteral("When"), QStringLiteral("Kind"), QStringLiteral("Period"),
                                     QStringLiteral("Rows"), QStringLiteral("Outcome"),
                                     QStringLiteral("Request"), QStringLiteral("Answer")});
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->verticalHeader()->hide();
    list->horizontalHeader()->setStretchLastSection(true);
    // Answers run whichever way their first letter does, as in the answer box.
    list->setLayoutDirection(Qt::LeftToRight);

    openButton = new QPushButton(QStringLiteral("Open"), this);
    openButton->setObjectName(QStringLiteral("historyOpen"));
    openButton->setDefault(true);
    deleteButton = new QPushButton(QStringLiteral("Delete"), this);
    deleteButton->setObjectName(QStringLiteral("historyDelete"));
    undoButton = new QPushButton(tr("Undo delete"), this);
    undoButton->setObjectName(QStringLiteral("historyUndo"));
    undoButton->setEnabled(false);
    clearButton = new QPushButton(QStringLiteral("Clear history"), this);
    clearButton->setObjectName(QStringLiteral("historyClear"));
    // Enter, wherever the focus is, only ever opens: it never deletes or clears.
    for (QPushButton* button : {deleteButton, undoButton, clearButton})
        button->setAutoDefault(false);
    auto* close = new QPushButton(QStringLiteral("Close"), this);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(openButton);
    buttons->addWidget(deleteButton);
    buttons->addWidget(undoButton);
    buttons->addStretch(1);
    buttons->addWidget(clearButton);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(search);
    layout->addWidget(notice);
    layout->addWidget(list, 1);
    layout->addLayout(buttons);

    // Each keystroke in the search rebuilds the list from the store.
    connect(search, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(list, &QTableWidget::cellDoubleClicked, this, [this] { openSelected(); });
    // Open and Delete follow the selection, so they are never enabled with no row selected.
    connect(list, &QTableWidget::itemSelectionChanged, this, [this] {
        const bool any = selectedId().has_value();
        openButton->setEnabled(any);
        deleteButton->setEnabled(any);
    });
    connect(openButton, &QPushButton::clicked, this, [this] { openSelected(); });
    connect(deleteButton, &QPushButton::clicked, this, [this] { deleteSelected(); });
    connect(undoButton, &QPushButton::clicked, this, [this] { undoDelete(); });
    // The platform's Undo key sequence does the same as the Undo button.
    auto* undo = new QShortcut(QKeySequence::Undo, this);
    connect(undo, &QShortcut::activated, this, [this] { undoDelete(); });
    connect(clearButton, &QPushButton::clicked, this, [this] { clearAll(); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    auto* remove = new QShortcut(QKeySequence::Delete, list);
    connect(remove, &QShortcut::activated, this, [this] { deleteSelected(); });
    refresh();
}

HistoryDialog::~HistoryDialog() = default;

void HistoryDialog::showError(const std::exception& e) {
    notice->setText(QString::fromUtf8(e.what()));
    notice->setVisible(true);
}

// A failed read is shown in the notice, and the list is then emptied, since entries stays empty.
void HistoryDialog::refresh() {
    std::vector<history::Entry> entries;
    try {
        // At most kListed entries that match the search text.
        entries = store_->list(kListed, search->text());
    } catch (const std::exception& e) {
        showError(e);
    }
    // Going to zero first drops every old item before the table is sized for the new entries.
    list->setRowCount(0);
    list->setRowCount(static_cast<int>(entries.size()));
    for (int row = 0; row < list->rowCount(); ++row) {
        const history::Entry& e = entries[static_cast<size_t>(row)];
        const QStringList cells{e.askedAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                                reportKindName(e.kind),
                                e.from.toString(Qt::ISODate) + QStringLiteral(" to ") +
                                    e.to.toString(Qt::ISODate),
                                recordedRows(e),
                                history::outcomeName(e.outcome),
                                e.shortHash(),
                                firstLine(e.answer)};
        for (int column = 0; column < cells.size(); ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            // The entry's id rides on the first cell only; selectedId() and undoDelete() read it
            // from there.
            if (column == 0)
                item->setData(Qt::UserRole, e.id);
            // The answer column's tooltip shows the prompt; every other cell shows its own full
            // text.
            item->setToolTip(column == 6 ? e.prompt : cells[column]);
            list->setItem(row, column, item);
        }
    }
    list->resizeColumnsToContents();
    // The first row is selected after each rebuild, so Enter opens something at once; callers may
    // then select a different row.
    if (list->rowCount() > 0)
        list->selectRow(0);
    const bool any = selectedId().has_value();
    openButton->setEnabled(any);
    deleteButton->setEnabled(any);
    // Clear stays enabled while a search is typed, because the search may hide entries that still
    // exist.
    clearButton->setEnabled(list->rowCount() > 0 || !search->text().isEmpty());
    undoButton->setEnabled(!deleted_.empty());
}

std::optional<qint64> HistoryDialog::selectedId() const {
    const auto rows = list->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return std::nullopt;
    // Single selection makes the first selected row the only one; its first cell holds the id.
    return list->item(rows.front().row(), 0)->data(Qt::UserRole).toLongLong();
}

void HistoryDialog::openSelected() {
    const std::optional<qint64> id = selectedId();
    if (!id)
        return;
    try {
        // chosen_ is overwritten even when find() returns nothing, so chosen() never keeps an
        // older pick.
        chosen_ = store_->find(*id);
    } catch (const std::exception& e) {
        showError(e);
        return;
    }
    if (chosen_)
        accept();
    else
        refresh(); // another window removed it meanwhile
}

void HistoryDialog::deleteSelected() {
    const std::optional<qint64> id = selectedId();
    if (!id)
        return;
    // The row is taken before refresh() rebuilds the table, so the selection can return to the
    // same place.
    const int row = list->selectionModel()->selectedRows().front().row();
    try {
        // Kept whole, body included, so that Undo puts back exactly what was there.
        std::optional<history::Entry> entry = store_->find(*id);
        store_->remove(*id);
        if (entry)
            deleted_.push_back(std::move(*entry));
    } catch (const std::exception& e) {
        showError(e);
        return;
    }
    refresh();
    // Example: deleting row 4 of 5 leaves 4 rows, and min(4, 3) selects the new last row.
    if (list->rowCount() > 0)
        list->selectRow(std::min(row, list->rowCount() - 1));
    // The focus stays on the list, away from the button just pressed.
    list->setFocus();
}

void HistoryDialog::undoDelete() {
    if (deleted_.empty())
        return;
    // The id is read before restore because the entry is popped only after restore succeeds; a
    // failed restore stays at the back for another try.
    const qint64 id = deleted_.back().id;
    try {
        store_->restore(deleted_.back());
    } catch (const std::exception& e) {
        showError(e);
        return;
    }
    deleted_.pop_back();
    refresh();
    // The restored entry is selected only if the current search shows it; otherwise the row
    // refresh() selected stays.
    for (int row = 0; row < list->rowCount(); ++row)
        if (list->item(row, 0)->data(Qt::UserRole).toLongLong() == id)
            list->selectRow(row);
    list->setFocus();
}

void HistoryDialog::clearAll() {
    if (!confirm_(this, QStringLiteral("Remove every ask from the history? This cannot be undone.")))
        return;
    try {
        store_->clear();
    } catch (const std::exception& e) {
        showError(e);
        return;
    }
    // Nothing is left to put back into.
    deleted_.clear();
    search->clear();
    refresh();
}

} // namespace app
