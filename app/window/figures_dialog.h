#pragma once

#include "figures/figure_check.h"

#include <QDialog>

class QTableWidget;

namespace app {

// The figures of the answer, each with the fact it matched in the data sent or "not found". Not
// modal: it stays open beside the window until closed or a new answer comes.
class FiguresDialog : public QDialog {
    Q_OBJECT
public:
    explicit FiguresDialog(QWidget* parent = nullptr);

    // Lists the figures of `check` and shows the dialog in front.
    void showCheck(const figures::FigureCheck& check);

    QTableWidget* table = nullptr;
};

} // namespace app
