/*
 * Reads the selected entry's earlier versions into shown_ and lists them through
 * EntryVersionsModel, which draws every cell straight from that ShownEntry by reference. present
 * fills shown_ through readSelectedEntryHistory, then showShown resets the model and refreshes the
 * labels, current row and buttons. Copy and restore pass the current row to their handlers, and a
 * successful restore shows the list again from its newest version. wipe runs on close and on
 * sign-out; it wipes shown_ and resets the model so that no row is drawn from wiped data.
 */
#include "ui/HistoryWindow.h"

#include "platform/TextPieces.h"
#include "ui/DesignControls.h"
#include "vault/Session.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableView>

#include <algorithm>

namespace norvik {

namespace {

QString u(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Formats local time as "yyyy-MM-dd HH:mm:ss", with "（估计）" after an estimated one. An invalid time
// gives an empty text, or "（估计）" alone when it is estimated.
QString timeText(const EntryVersion& version) {
    const QString time = version.modified.isValid()
                             ? version.modified.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                             : QString();
    return version.estimated ? time + u("（估计）") : time;
}

}  // namespace

// ---- EntryVersionsModel ----

EntryVersionsModel::EntryVersionsModel(const ShownEntry& shown, QObject* parent)
    : QAbstractTableModel(parent), shown_(shown) {}

// A full reset is needed because the model holds no rows of its own: the view drops everything and
// asks rowCount and data again.
void EntryVersionsModel::refresh() {
    beginResetModel();
    endResetModel();
}

int EntryVersionsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(shown_.versions.size());
}

int EntryVersionsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant EntryVersionsModel::data(const QModelIndex& index, int role) const {
    // Only the display role is answered, and rows past the end give nothing, so a view that asks
    // after a wipe gets empty cells.
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount())
        return QVariant();
    const EntryVersion& version = shown_.versions[static_cast<size_t>(index.row())];
    switch (index.column()) {
    case TimeColumn: return timeText(version);
    case AccountColumn: return oneLine(version.account);
    case PasswordColumn: return toQString(maskText(version.password));
    case NoteColumn: return oneLine(version.note);
    }
    return QVariant();
}

QVariant EntryVersionsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return QVariant();
    static const char* const headers[] = {"时间", "账号", "密码", "备注"};
    return section >= 0 && section < ColumnCount ? u(headers[section]) : QVariant();
}

// ---- HistoryWindow ----

HistoryWindow::HistoryWindow(QWidget* parent) : QDialog(parent) {
    setUpFixedDialog(this, "HistoryWindow", "历史", outerSize, false);
    // While it is shown the entry it names cannot change under it.
    setWindowModality(Qt::ApplicationModal);

    entryLabel_ = makeControl<QLabel>(this, "标签1", {10, 8, 594, 22});
    entryLabel_->setAccessibleName(u("所选数据"));
    versions_ = makeControl<QTableView>(this, "版本列表", {10, 34, 594, 224});
    versions_->setAccessibleName(u("历史版本列表"));
    // The model reads shown_ by reference, so shown_ must be filled before each refresh.
    model_ = new EntryVersionsModel(shown_, versions_);
    versions_->setModel(model_);
    setUpReadOnlyList(versions_, QAbstractItemView::SingleSelection, {190, 140, 110});

    status_ = makeControl<QLabel>(this, "标签2", {10, 262, 594, 20});
    status_->setAccessibleName(u("历史版本数"));
    copyButton_ = makeButton(this, "按钮1", {10, 288, 90, 28}, "复制密码");
    restoreButton_ = makeButton(this, "按钮2", {108, 288, 100, 28}, "恢复此版本");
    QPushButton* close = makeButton(this, "按钮3", {514, 288, 90, 28}, "关闭");
    connect(copyButton_, &QPushButton::clicked, this, &HistoryWindow::copyPassword);
    connect(restoreButton_, &QPushButton::clicked, this, &HistoryWindow::restoreVersion);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    versions_->installEventFilter(this);

    // Sign-out wipes what is held before the vault closes.
    connect(&Session::instance(), &Session::signingOut, this, [this] {
        wipe();
        hide();
    });
}

bool HistoryWindow::present() {
    emit handlerStarting(QStringLiteral("readSelectedEntryHistory"));
    // On failure, whatever readSelectedEntryHistory put in shown_ is wiped and the window stays
    // closed.
    if (!readSelectedEntryHistory(shown_)) {
        wipe();
        return false;
    }
    showShown(0);
    show();
    raise();
    activateWindow();
    versions_->setFocus();
    return true;
}

void HistoryWindow::showShown(int currentRow) {
    model_->refresh();
    entryLabel_->setText(u("分类：%1　账号：%2").arg(toQString(shown_.category), oneLine(shown_.account)));
    const int rows = model_->rowCount();
    status_->setText(rows == 0 ? u("没有历史版本") : u("共 %1 个历史版本").arg(rows));
    // The row is clamped into range, so a request for row 5 with 3 versions makes row 2 current.
    // With no versions, no row is current and both buttons are disabled.
    if (rows > 0)
        versions_->setCurrentIndex(model_->index(std::clamp(currentRow, 0, rows - 1), 0));
    copyButton_->setEnabled(rows > 0);
    restoreButton_->setEnabled(rows > 0);
}

void HistoryWindow::copyPassword() {
    emit handlerStarting(QStringLiteral("copyVersionPassword"));
    // With no current row, currentIndex().row() is -1, and that is what the handler gets.
    copyVersionPassword(shown_, versions_->currentIndex().row());
}

void HistoryWindow::restoreVersion() {
    emit handlerStarting(QStringLiteral("restoreEntryVersion"));
    if (restoreEntryVersion(shown_, versions_->currentIndex().row()))
        showShown(0);  // the newest is now the version just replaced
}

void HistoryWindow::wipe() {
    wipeShownEntry(shown_);
    // The reset follows the wipe so that the view rereads the emptied shown_.
    model_->refresh();
    entryLabel_->clear();
    status_->clear();
}

void HistoryWindow::done(int result) {
    // Esc, "关闭" and closing the window all pass through here, so each of them wipes shown_.
    wipe();
    QDialog::done(result);
}

bool HistoryWindow::eventFilter(QObject* watched, QEvent* event) {
    // Ctrl+C in the list copies the password, as in the entry list, never the masked cell.
    if (watched == versions_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
        copyPassword();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace norvik
