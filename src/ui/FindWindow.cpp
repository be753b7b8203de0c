/*
 * FoundEntriesModel holds the FoundEntry values from findEntries and looks up each one's category,
 * account and note in searchIndex() whenever a cell is drawn. FindWindow reruns the query on every
 * edit of the search box and keeps a current result row. Enter sends that row to goToFoundEntry
 * and closes the window; a double click sends it and moves the window off the row now shown in the
 * main list. Each query and jump is announced through handlerStarting first. Sign-out, Esc and the
 * close button drop the results and the query, while changes to entries or categories rerun the
 * query only while the window is visible.
 */
#include "ui/FindWindow.h"

#include "handlers/Controls.h"
#include "ui/DesignControls.h"
#include "ui/UiFonts.h"
#include "ui/WindowFrame.h"
#include "vault/Session.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSignalBlocker>
#include <QTableView>

#include <algorithm>

namespace norvik {

namespace {

}  // namespace

// ---- FoundEntriesModel ----

void FoundEntriesModel::setEntries(std::vector<FoundEntry> entries) {
    beginResetModel();
    entries_ = std::move(entries);
    endResetModel();
}

int FoundEntriesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

int FoundEntriesModel::columnCount(const QModelIndex& parent) const {
    // Three columns: category, account and note.
    return parent.isValid() ? 0 : 3;
}

QVariant FoundEntriesModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= static_cast<int>(entries_.size()))
        return QVariant();
    const FoundEntry& entry = entries_[static_cast<std::size_t>(index.row())];
    // Texts are read from the index at draw time, so a row is only as valid as the index it came
    // from.
    const SearchIndex& found = searchIndex();
    switch (index.column()) {
    case 0: return toQString(found.categoryName(entry));
    case 1: return oneLine(found.account(entry));
    case 2: return oneLine(found.note(entry));
    }
    return QVariant();
}

QVariant FoundEntriesModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return QVariant();
    static const char* const headers[] = {"分类", "账号", "备注"};
    // The bounds check keeps any section beyond the three headers from reading past the array.
    return section >= 0 && section < 3 ? QString::fromUtf8(headers[section]) : QVariant();
}

// ---- FindWindow ----

FindWindow::FindWindow(QWidget* parent) : QDialog(parent) {
    // false gives a dialog over its parent rather than a window of its own.
    setUpFixedDialog(this, "FindWindow", "查找", outerSize, false);
    setModal(false);

    makeCaption(this, "标签1", {10, 12, 60, 22}, "查找：");
    searchBox_ = makeControl<QLineEdit>(this, "查找框", {52, 12, 372, 22});
    searchBox_->setPlaceholderText(QString::fromUtf8("汉字、拼音或首字母，如 支付宝、zhifubao、zfb"));

    results_ = makeControl<QTableView>(this, "结果列表", {10, 42, 414, 236});
    model_ = new FoundEntriesModel(results_);
    results_->setModel(model_);
    // Category gets 90 and account 130; the note column is last and stretches.
    setUpReadOnlyList(results_, QAbstractItemView::SingleSelection, {90, 130});
    results_->setShowGrid(true);

    status_ = makeControl<QLabel>(this, "标签2", {10, 282, 414, 20});
    status_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    // Every keystroke runs a query through search, which makes the first result current.
    connect(searchBox_, &QLineEdit::textChanged, this, &FindWindow::search);
    connect(results_, &QAbstractItemView::doubleClicked, this, &FindWindow::goAndStay);
    // The filter sees Enter and the arrow keys before the box or the list handles them.
    searchBox_->installEventFilter(this);
    results_->installEventFilter(this);

    // Sign-out drops the results at once (they point into the index being wiped); other changes
    // refresh them once the handler that made them has finished.
    const Session* session = &Session::instance();
    connect(session, &Session::signingOut, this, [this] {
        dropResults();
        hide();
    });
    connect(session, &Session::entriesChanged, this, &FindWindow::refreshIfShown, Qt::QueuedConnection);
    connect(session, &Session::categoriesChanged, this, &FindWindow::refreshIfShown, Qt::QueuedConnection);
    searchBox_->setFocus();
}

void FindWindow::present() {
    // reopening is true only for a hidden window; presenting a visible one just raises it and
    // selects the query without rerunning it.
    const bool reopening = !isVisible();
    show();
    raise();
    activateWindow();
    searchBox_->setFocus();
    // With the text selected, typing replaces the previous query.
    searchBox_->selectAll();
    // Only goAndClose leaves text behind for a hidden window. For example, closing at row 4
    // reopens with row 4 current, or with the last row if fewer results come back.
    if (reopening && !searchBox_->text().isEmpty())
        runQuery(rowOnReopening_);
}

void FindWindow::search() {
    runQuery(0);
}

void FindWindow::runQuery(int currentRow) {
    emit handlerStarting(QStringLiteral("findEntries"));
    model_->setEntries(findEntries(searchBox_->text()));
    const int rows = model_->rowCount();
    if (rows > 0)
        results_->setCurrentIndex(model_->index(std::clamp(currentRow, 0, rows - 1), 0));
    // A query of blanks only clears the status; otherwise the count shows, as in "找到 2 项".
    if (searchBox_->text().trimmed().isEmpty())
        status_->clear();
    else
        status_->setText(QString::fromUtf8("找到 %1 项").arg(rows));
}

void FindWindow::refreshIfShown() {
    // The same place in the list, as near as the new results allow.
    if (isVisible())
        runQuery(results_->currentIndex().row());
}

bool FindWindow::goToCurrent() {
    const QModelIndex current = results_->currentIndex();
    // No current result: nothing is announced and the caller is told false.
    if (!current.isValid())
        return false;
    emit handlerStarting(QStringLiteral("goToFoundEntry"));
    return goToFoundEntry(model_->entries()[static_cast<std::size_t>(current.row())]);
}

void FindWindow::goAndClose() {
    // The row is kept so that present can make it current again.
    const int row = results_->currentIndex().row();
    if (!goToCurrent())
        return;  // nothing to go to: the window stays for another choice
    // The results point into the index, which may change while the window is closed: the query
    // runs again when it comes back.
    rowOnReopening_ = row;
    // The results are emptied but the query text stays, so the next present reruns it.
    model_->setEntries({});
    status_->clear();
    QDialog::done(Accepted);  // not our done(): that drops the query
    // The user goes on where the entry is shown.
    if (QWidget* list = mainControls().entryList) {
        list->activateWindow();
        list->setFocus();
    }
}

void FindWindow::goAndStay() {
    if (!goToCurrent())
        return;
    const QTableView* list = mainControls().entryList;
    // If the main list has no current row after the jump, the window stays where it is.
    if (!list || !list->currentIndex().isValid())
        return;
    const QWidget* viewport = list->viewport();
    const QRect cell = list->visualRect(list->currentIndex());
    // The current row in global coordinates: the cell's top and height across the whole width of
    // the viewport.
    const QRect row(viewport->mapToGlobal(QPoint(0, cell.top())), QSize(viewport->width(), cell.height()));
    const QRect listArea(list->mapToGlobal(QPoint(0, 0)), list->size());
    // The screen falls back to the primary one; with no screen at all, the window's own frame is
    // the area placeOffRow gets.
    const QScreen* shownOn = screen() ? screen() : QGuiApplication::primaryScreen();
    const QRect free = shownOn ? shownOn->availableGeometry() : frameGeometry();
    move(placeOffRow(frameGeometry(), listArea, row, free));  // a window's pos is its frame's
}

void FindWindow::dropResults() {
    model_->setEntries({});
    status_->clear();
    rowOnReopening_ = 0;
    // Blocking signals keeps textChanged from running search on the emptied box.
    const QSignalBlocker quiet(searchBox_);
    searchBox_->setText(QString());  // clear() would leave the query to Ctrl+Z
}

void FindWindow::done(int result) {
    // Closing (Esc, the close button) leaves nothing found behind.
    dropResults();
    QDialog::done(result);
}

bool FindWindow::eventFilter(QObject* watched, QEvent* event) {
    // Only key presses are handled here; every other event goes to the base class.
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // Keypad Enter carries KeypadModifier, so it counts as plain, while Shift+Enter falls through.
    const bool plain = key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier;
    if (plain && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
        goAndClose();
        return true;
    }
    // Up and Down in the search box move the list's current row while the focus stays in the box.
    // Down from no current row (-1) goes to 0, Up from row 0 stays at 0.
    if (watched == searchBox_ && plain && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
        const int rows = model_->rowCount();
        if (rows > 0) {
            const int row = results_->currentIndex().row();
            const int next = key->key() == Qt::Key_Up ? std::max(0, row - 1) : std::min(rows - 1, row + 1);
            results_->setCurrentIndex(model_->index(next, 0));
            results_->scrollTo(model_->index(next, 0));
        }
        // The key is consumed even with no results, so the line edit does not act on it.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace norvik
