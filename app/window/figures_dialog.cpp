/*
 * Lists an answer's figures in a two-column table, each figure's text beside its match in the data
 * sent or "not found". The dialog is built once, and showCheck fills it and shows it without
 * blocking, so the window keeps working beside it.
 */
#include "app/window/figures_dialog.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace app {

FiguresDialog::FiguresDialog(QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("figuresList"));
    setWindowTitle(QStringLiteral("Figures of the answer"));
    auto* layout = new QVBoxLayout(this);
    table = new QTableWidget(this);
    table->setObjectName(QStringLiteral("figuresTable"));
    table->setColumnCount(2);
    table->setHorizontalHeaderLabels({QStringLiteral("Figure"), QStringLiteral("In the data sent")});
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(table);
    resize(560, 360);
}

void FiguresDialog::showCheck(const figures::FigureCheck& check) {
    // Setting the row count drops the rows of the previous check, so a second call leaves no stale
    // figures behind.
    table->setRowCount(check.total());
    int row = 0;
    for (const figures::CheckedFigure& f : check.figures) {
        table->setItem(row, 0, new QTableWidgetItem(f.figure.text));
        table->setItem(row, 1, new QTableWidgetItem(f.found ? f.match : QStringLiteral("not found")));
        ++row;
    }
    table->resizeColumnToContents(0);
    // The title becomes the check's summary line and replaces the generic title set in the
    // constructor.
    setWindowTitle(check.line());
    // show() rather than exec(): the call returns at once, and raise() brings an already open
    // dialog to the front.
    show();
    raise();
}

} // namespace app
