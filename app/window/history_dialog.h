#pragma once

#include "app/history/history.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace app {

// The History window: the asks newest first, a search over prompt and answer, and the commands to
// open an entry, delete one and clear them all. Used on the window thread.
class HistoryDialog : public QDialog {
    Q_OBJECT
public:
    // Opens the history file at `path`. Throws history::Error when it cannot be opened.
    explicit HistoryDialog(const QString& path, QWidget* parent = nullptr);
    ~HistoryDialog() override;

    // Asks the user a yes-or-no question; a message box by default (tests answer it themselves).
    using Confirm = std::function<bool(QWidget* parent, const QString& question)>;
    void setConfirm(Confirm confirm) { confirm_ = std::move(confirm); }

    // The entry opened, once the dialog was accepted.
    [[nodiscard]] const std::optional<history::Entry>& chosen() const { return chosen_; }

    // Fills the list again from the file, with the search text as it stands.
    void refresh();
    // Opens the selected entry: keeps it as chosen() and accepts the dialog.
    void openSelected();
    // Removes the selected entry; it can be put back with undoDelete() while the dialog is open.
    void deleteSelected();
    // Puts back the entry deleted last, with its number.
    void undoDelete();
    // Asks first; removes every entry on yes.
    void clearAll();

    QLineEdit* search = nullptr;
    QTableWidget* list = nullptr;
    QLabel* notice = nullptr;
    QPushButton* openButton = nullptr;
    QPushButton* deleteButton = nullptr;
    QPushButton* undoButton = nullptr;
    QPushButton* clearButton = nullptr;

private:
    void showError(const std::exception& e);
    [[nodiscard]] std::optional<qint64> selectedId() const;

    std::unique_ptr<history::Store> store_;
    std::optional<history::Entry> chosen_;
    Confirm confirm_;
    std::vector<history::Entry> deleted_; // the last one deleted at the back
};

} // namespace app
