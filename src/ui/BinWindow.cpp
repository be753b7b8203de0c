/*
 * BinRowsModel turns each BinRow into five display columns, and BinWindow shows them in a
 * read-only table with a status line and four buttons. Every read of the bin goes through refresh,
 * which announces listBinItems, replaces the model's rows, sets the status text and makes the
 * first row current. The three actions announce their handler, pass the selected row ids to it and
 * refresh only when it returns true. Replaced rows go through wipeBinRows, whether they are
 * replaced by new rows, emptied by wipe on closing and at sign-out, or dropped when the model is
 * destroyed. Changes to entries or categories reach refreshIfShown queued, and it does nothing
 * while the window is hidden.
 */
#include "ui/BinWindow.h"

#include "handlers/BinItems.h"
#include "ui/DesignControls.h"
#include "vault/Session.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTableView>

#include <algorithm>

namespace norvik {

namespace {

// Turns the UTF-8 literals of this file, the Chinese captions and headers, into QStrings.
QString u(const char* utf8) {
    return QString::fromUtf8(utf8);
}

}  // namespace

// ---- BinRowsModel ----

BinRowsModel::~BinRowsModel() {
    // Rows still held when the model is destroyed go through wipeBinRows too.
    wipeBinRows(rows_);
}

void BinRowsModel::setRows(std::vector<BinRow> rows) {
    beginResetModel();
    // The old rows are wiped before the move overwrites them, because afterwards they can no
    // longer be reached. Doing both between begin and end of the reset keeps views from reading
    // rows while they change.
    wipeBinRows(rows_);
    rows_ = std::move(rows);
    endResetModel();
}

void BinRowsModel::wipe() {
    // Going through setRows means wipe also resets the model, so modelReset fires and
    // updateButtons runs.
    setRows({});
}

int BinRowsModel::rowCount(const QModelIndex& parent) const {
    // A flat table: only the invisible root has rows.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int BinRowsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant BinRowsModel::data(const QModelIndex& index, int role) const {
    // A row past the end, such as a stale index after a reset, gives an empty value instead of
    // reading out of range.
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= static_cast<int>(rows_.size()))
        return QVariant();
    const BinRow& row = rows_[static_cast<std::size_t>(index.row())];
    switch (index.column()) {
    case DeletedAt: return row.deletedAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case Category: return toQString(row.category);
    case Account:
        if (!row.wholeCategory)
            return oneLine(row.account);
        // A whole-category row summarises itself in the account column. A category of 12 entries
        // shows "整个分类（12 条）", and an undecoded one shows the other text with no count.
        return row.undecoded ? u("整个分类（文件原样保留）") : u("整个分类（%1 条）").arg(row.entryCount);
    case Password: return row.wholeCategory ? QString() : toQString(row.password);
    case Note: return row.wholeCategory ? QString() : oneLine(row.note);
    }
    return QVariant();
}

QVariant BinRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return QVariant();
    static const char* const headers[] = {"删除时间", "分类", "账号", "密码", "备注"};
    // The headers array follows the Column enum's order, and any section outside 0 to 4 gets no
    // text.
    return section >= 0 && section < ColumnCount ? u(headers[section]) : QVariant();
}

// ---- BinWindow ----

BinWindow::BinWindow(QWidget* parent) : QDialog(parent) {
    // false gives a dialog over its parent, so there is no taskbar button and no minimise button.
    setUpFixedDialog(this, "BinWindow", "回收站", outerSize, false);
    setModal(false);

    items_ = makeControl<QTableView>(this, "回收站列表", {10, 10, 604, 320});
    items_->setAccessibleName(u("回收站列表"));
    model_ = new BinRowsModel(items_);
    items_->setModel(model_);
    // The widths go to deletion time (130), category (90), account (160) and password (90); the
    // note column is last and stretches.
    setUpReadOnlyList(items_, QAbstractItemView::ExtendedSelection, {130, 90, 160, 90});

    status_ = makeControl<QLabel>(this, "标签1", {10, 336, 604, 20});
    status_->setAccessibleName(u("回收站状态"));
    restore_ = makeButton(this, "按钮1", {10, 362, 80, 28}, "恢复");
    delete_ = makeButton(this, "按钮2", {100, 362, 90, 28}, "永久删除");
    empty_ = makeButton(this, "按钮3", {200, 362, 100, 28}, "清空回收站");
    QPushButton* close = makeButton(this, "按钮4", {534, 362, 80, 28}, "关闭");
    connect(restore_, &QPushButton::clicked, this, &BinWindow::restoreSelected);
    connect(delete_, &QPushButton::clicked, this, &BinWindow::deleteSelected);
    connect(empty_, &QPushButton::clicked, this, &BinWindow::emptyAll);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // A view has a selection model only after setModel, so this connection must come after the
    // model is set.
    connect(items_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &BinWindow::updateButtons);
    // A reset changes the row count, which decides whether 清空回收站 is enabled.
    connect(model_, &QAbstractItemModel::modelReset, this, &BinWindow::updateButtons);
    updateButtons();

    // Sign-out wipes what is shown before the vault closes; a delete or restore in MainWindow
    // shows here once its handler has finished.
    const Session* session = &Session::instance();
    connect(session, &Session::signingOut, this, [this] {
        model_->wipe();
        status_->clear();
        hide();
    });
    connect(session, &Session::entriesChanged, this, &BinWindow::refreshIfShown, Qt::QueuedConnection);
    connect(session, &Session::categoriesChanged, this, &BinWindow::refreshIfShown, Qt::QueuedConnection);
}

// The bin is read before showing, so the window never appears with old rows.
void BinWindow::present() {
    refresh();
    show();
    raise();
    activateWindow();
    items_->setFocus();
}

void BinWindow::refresh() {
    emit handlerStarting(QStringLiteral("listBinItems"));
    model_->setRows(listBinItems());
    const int rows = model_->rowCount();
    status_->setText(rows == 0 ? u("回收站是空的") : u("回收站中有 %1 项").arg(rows));
    // Making row 0 current under ExtendedSelection also selects it, so 恢复 and 永久删除 are enabled at
    // once.
    if (rows > 0)
        items_->setCurrentIndex(model_->index(0, 0));
}

void BinWindow::refreshIfShown() {
    if (isVisible())
        refresh();
}

void BinWindow::updateButtons() {
    // The selection model is checked for null before it is asked for a selection.
    const bool selected = items_->selectionModel() && items_->selectionModel()->hasSelection();
    restore_->setEnabled(selected);
    delete_->setEnabled(selected);
    empty_->setEnabled(model_->rowCount() > 0);
}

std::vector<std::int64_t> BinWindow::selectedIds() const {
    // selectedRows gives one column-0 index for each fully selected row.
    QModelIndexList picked = items_->selectionModel()->selectedRows();
    // In the list's order, whatever order the rows were picked in.
    std::sort(picked.begin(), picked.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    std::vector<std::int64_t> ids;
    for (const QModelIndex& index : picked)
        ids.push_back(model_->rows()[static_cast<std::size_t>(index.row())].id);
    return ids;
}

void BinWindow::restoreSelected() {
    const std::vector<std::int64_t> ids = selectedIds();
    // The slots are public, so an empty selection is checked here as well: no handler is announced
    // or run.
    if (ids.empty())
        return;
    emit handlerStarting(QStringLiteral("restoreBinItems"));
    // A false result leaves the list as it was.
    if (restoreBinItems(ids))
        refresh();
}

void BinWindow::deleteSelected() {
    const std::vector<std::int64_t> ids = selectedIds();
    if (ids.empty())
        return;
    emit handlerStarting(QStringLiteral("deleteBinItemsForGood"));
    if (deleteBinItemsForGood(ids))
        refresh();
}

void BinWindow::emptyAll() {
    emit handlerStarting(QStringLiteral("emptyBin"));
    // No row count is checked here, so a direct call runs emptyBin even on an empty list.
    if (emptyBin())
        refresh();
}

void BinWindow::done(int result) {
    // Every close that passes through done (关闭, Esc, the title-bar button) wipes the rows and the
    // status before the window hides.
    model_->wipe();
    status_->clear();
    QDialog::done(result);
}

}  // namespace norvik
