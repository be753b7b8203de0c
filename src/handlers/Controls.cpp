#include "handlers/Controls.h"

#include <QComboBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTableView>

namespace norvik {

MainControls& mainControls() {
    static MainControls controls;
    return controls;
}

Text textOf(const QLineEdit* box) {
    return fromQString(box->text());
}

Text textOf(const QPlainTextEdit* box) {
    Text text = fromQString(box->toPlainText());
    text.replace("\n", "\r\n");
    return text;
}

Text textOf(const QComboBox* box) {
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
    const QItemSelectionModel* model = view ? view->selectionModel() : nullptr;
    if (!model)
        return -1;
    // A search asks for the selected row once per record, so the usual case is answered without
    // building a list: in a single-selection list the selected row is the current one.
    const QModelIndex current = model->currentIndex();
    if (current.isValid() && model->isSelected(current))
        return current.row();
    int first = -1;
    for (const QItemSelectionRange& range : model->selection()) {
        if (range.isValid() && (first < 0 || range.top() < first))
            first = range.top();
    }
    return first;
}

}  // namespace norvik
