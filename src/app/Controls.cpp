/*
 * Connects the Qt widgets to the program's Text values. One shared MainControls holds the main
 * window's widgets. textOf and setTextOf copy box contents, storing CRLF line ends in Text but LF
 * in plain-text boxes. selectSilently moves a selection without firing the widget's own signals.
 * Two readers report the chosen category and entry row.
 */
#include "app/Controls.h"

#include <QComboBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTableView>

namespace norvik {

MainControls& mainControls() {
    // A function-local static, built on first call and shared by every caller; its widget pointers
    // can be null, which the readers below check.
    static MainControls controls;
    return controls;
}

Text textOf(const QLineEdit* box) {
    return fromQString(box->text());
}

Text textOf(const QPlainTextEdit* box) {
    Text text = fromQString(box->toPlainText());
    // Text keeps CRLF line ends, so "a\nb" comes back as "a\r\nb"; setTextOf undoes this before
    // filling the box.
    text.replace("\n", "\r\n");
    return text;
}

Text textOf(const QComboBox* box) {
    // An index below zero means no item is chosen, and then the result is empty whatever
    // currentText holds.
    return box->currentIndex() < 0 ? Text() : fromQString(box->currentText());
}

void setTextOf(QLineEdit* box, const Text& text) {
    box->setText(toQString(text));
}

void setTextOf(QPlainTextEdit* box, const Text& text) {
    Text lines = text;
    lines.replace("\r\n", "\n");
    box->setPlainText(toQString(lines));
}

void selectSilently(QListWidget* list, int row) {
    // The handlers listen to the list's own signals, which the blocker silences; the view still
    // follows its selection model and repaints.
    const QSignalBlocker block(list);
    list->setCurrentRow(row);
}

void selectSilently(QComboBox* box, int index) {
    const QSignalBlocker block(box);
    box->setCurrentIndex(index);
}

Text selectedCategoryText() {
    const QListWidget* list = mainControls().categoryList;
    if (!list)
        return Text();
    const QList<QListWidgetItem*> selected = list->selectedItems();
    return selected.isEmpty() ? Text() : fromQString(selected.first()->text());
}

int selectedEntryRow() {
    const QTableView* view = mainControls().entryList;
    if (!view || !view->selectionModel())
        return -1;
    const QModelIndexList rows = view->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return -1;
    // selectedRows is not ordered by row, so the lowest is searched for: rows 5 and 2 selected
    // give 2.
    int first = rows.first().row();
    for (const QModelIndex& index : rows)
        first = std::min(first, index.row());
    return first;
}

}  // namespace norvik
