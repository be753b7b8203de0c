/*
 * Runs the password health checks through a HealthWork worker and lists what they find in a tree
 * with one group per Kind. present wipes the last result and starts a report; checkBreachList
 * starts a leaked-list check. begin and finish bracket each run, and running_ tells finish whether
 * to build rows_ from the report or pass rows_ to finishBreachCheck. showRows then rebuilds the
 * whole tree from rows_. Each finding item keeps the index of its row, which goToCurrent uses to
 * show that entry in MainWindow. wipe runs on every close and on sign-out, and cancels the worker
 * before clearing anything.
 */
#include "ui/HealthWindow.h"

#include "handlers/Controls.h"
#include "handlers/FindEntries.h"
#include "ui/DesignControls.h"
#include "vault/Session.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTreeWidget>

#include <cmath>
#include <utility>

namespace norvik {

namespace {

QString u(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// The progress bar's steps, whatever the unit of the work.
constexpr int kProgressSteps = 1000;

// Titles of the groups, indexed by Kind, so their order must stay that of the enum.
const char* const kKindNames[] = {"空密码", "弱", "重复", "旧", "可从条目猜出", "已泄露"};

// Names every rule bit set in rules, in the order of the table, joined by "、". ContainsAccount
// together with DateDigits gives "含账号或其 @ 前的部分、是日期"; no set bit gives an empty text.
QString guessReason(unsigned rules) {
    static const std::pair<unsigned, const char*> names[] = {{ContainsAccount, "含账号或其 @ 前的部分"},
                                                             {PhoneNumber, "是手机号"},
                                                             {DateDigits, "是日期"},
                                                             {QqNumber, "是 QQ 号式的数字"}};
    QStringList matched;
    for (const auto& [rule, name] : names)
        if (rules & rule)
            matched << u(name);
    return matched.join(u("、"));
}

}  // namespace

HealthWindow::HealthWindow(QWidget* parent) : QDialog(parent) {
    setUpFixedDialog(this, "HealthWindow", "密码体检", outerSize, false);
    setModal(false);

    problems_ = makeControl<QTreeWidget>(this, "问题列表", {10, 10, 604, 290});
    problems_->setAccessibleName(u("问题列表"));
    problems_->setColumnCount(4);
    problems_->setHeaderLabels({u("分类"), u("账号"), u("备注"), u("原因")});
    problems_->setSelectionMode(QAbstractItemView::SingleSelection);
    problems_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    problems_->setUniformRowHeights(true);
    problems_->header()->setSectionsClickable(false);
    problems_->header()->resizeSection(0, 130);
    problems_->header()->resizeSection(1, 130);
    problems_->header()->resizeSection(2, 120);
    problems_->header()->setStretchLastSection(true);
    keepSelectionVisibleUnfocused(problems_);

    status_ = makeControl<QLabel>(this, "标签1", {10, 306, 604, 20});
    status_->setAccessibleName(u("体检结果"));
    uncheckedLine_ = makeControl<QLabel>(this, "标签2", {10, 330, 604, 20});
    uncheckedLine_->setAccessibleName(u("未能检查的分类"));
    breach_ = makeButton(this, "按钮1", {10, 362, 120, 28}, "导入泄露列表…");
    progress_ = makeControl<QProgressBar>(this, "进度条1", {140, 366, 290, 20});
    progress_->setAccessibleName(u("进度"));
    progress_->setRange(0, kProgressSteps);
    progress_->setValue(0);
    cancel_ = makeButton(this, "按钮3", {440, 362, 80, 28}, "取消");
    cancel_->setEnabled(false);
    QPushButton* close = makeButton(this, "按钮2", {534, 362, 80, 28}, "关闭");
    connect(breach_, &QPushButton::clicked, this, &HealthWindow::checkBreachList);
    connect(cancel_, &QPushButton::clicked, this, &HealthWindow::cancelWork);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(problems_, &QTreeWidget::itemDoubleClicked, this, [this] { goToCurrent(); });
    problems_->installEventFilter(this);
    connect(&work_, &HealthWork::progress, this, [this](qint64 done, qint64 total) {
        // Scales the worker's progress to kProgressSteps whatever its unit, with done clamped to
        // total. For example, 3 of 7 gives 3 * 1000 / 7 = 428, and a total of 0 leaves the bar
        // empty.
        progress_->setValue(total > 0 ? static_cast<int>(std::min(done, total) * kProgressSteps / total) : 0);
    });
    connect(&work_, &HealthWork::finished, this, &HealthWindow::finish);

    // Sign-out (an automatic one too) stops the worker and waits for it before the vault closes;
    // then what is shown is wiped.
    connect(&Session::instance(), &Session::signingOut, this, [this] {
        wipe();
        estimates_.clear();
        hide();
    });
}

QTreeWidgetItem* HealthWindow::group(Kind kind) const {
    // The groups exist only after showRows has run, and they are created in Kind order, so the
    // kind is also the item's index. Before that, or after a wipe, this gives nullptr.
    return kind < problems_->topLevelItemCount() ? problems_->topLevelItem(kind) : nullptr;
}

void HealthWindow::present() {
    // The previous result and any running check go before a new report starts. When
    // startHealthReport declines, the window still opens, empty and idle.
    wipe();
    emit handlerStarting(QStringLiteral("startHealthReport"));
    if (startHealthReport(work_, estimates_, scope_))
        begin(Running::Report);
    show();
    raise();
    activateWindow();
    problems_->setFocus();
}

void HealthWindow::checkBreachList() {
    // A second check never starts over a running one, even when this public slot is called
    // directly.
    if (work_.isRunning())
        return;
    emit handlerStarting(QStringLiteral("startBreachCheck"));
    if (startBreachCheck(work_, scope_))
        begin(Running::BreachCheck);
}

void HealthWindow::begin(Running what) {
    running_ = what;
    progress_->setValue(0);
    status_->setText(what == Running::Report ? u("正在体检…") : u("正在检查泄露列表…"));
    breach_->setEnabled(false);
    cancel_->setEnabled(true);
}

void HealthWindow::finish() {
    // running_ is reset first so that a later cancelWork finds nothing to stop.
    const Running was = std::exchange(running_, Running::Nothing);
    breach_->setEnabled(true);
    cancel_->setEnabled(false);
    progress_->setValue(kProgressSteps);
    if (was == Running::Report) {
        rows_ = healthReportRows(work_, scope_);
        // The unread categories move out of scope_, leaving it empty for the next check.
        unchecked_ = std::exchange(scope_.unchecked, {});
    } else if (was == Running::BreachCheck) {
        finishBreachCheck(work_, scope_, rows_);
    }
    showRows();
}

void HealthWindow::cancelWork() {
    const Running was = std::exchange(running_, Running::Nothing);
    if (was == Running::Nothing)
        return;
    work_.cancel();
    // Only the cancelled check's own rows are wiped; rows_, which holds what the window shows, is
    // left alone.
    wipeHealthRows(scope_.rows);
    scope_.unchecked.clear();
    breach_->setEnabled(true);
    cancel_->setEnabled(false);
    progress_->setValue(0);
    // A cancelled report shows nothing; a cancelled list check leaves the report as it was.
    if (was == Running::BreachCheck)
        showRows();
    status_->setText(was == Running::Report ? u("体检已取消") : u("泄露列表检查已取消"));
}

void HealthWindow::showRows() {
    problems_->clear();
    QList<QTreeWidgetItem*> groups;
    // One top-level item per kind, in Kind order, is made before any finding, so groups[kind] and
    // group(kind) line up.
    for (int kind = 0; kind < KindCount; ++kind)
        groups << new QTreeWidgetItem(problems_);
    // Reused passwords as groups numbered from 1 in the order they first appear, each with its size.
    QHash<int, int> groupNumber, groupSize;
    // Example: reuse groups 7, 3, 7 in row order get the numbers 1, 2, 1 and the sizes 2, 1, 2.
    // Both rows of group 7 then read "第 1 组：2 项密码相同".
    for (const HealthRow& row : rows_)
        if (row.finding.reuseGroup >= 0) {
            if (!groupNumber.contains(row.finding.reuseGroup))
                groupNumber.insert(row.finding.reuseGroup, static_cast<int>(groupNumber.size()) + 1);
            ++groupSize[row.finding.reuseGroup];
        }
    QList<std::pair<int, int>> reused;  // (group number, row)
    // A row is listed under every kind it fails, so one entry may appear several times. Each item
    // carries its row index n in Qt::UserRole for goToCurrent.
    for (int n = 0; n < rows_.size(); ++n) {
        const HealthRow& row = rows_[n];
        const HealthFinding& f = row.finding;
        auto add = [&](Kind kind, const QString& reason) {
            auto* item = new QTreeWidgetItem(
                groups[kind], {toQString(row.category), oneLine(row.account), oneLine(row.note), reason});
            item->setData(0, Qt::UserRole, n);
        };
        if (f.empty)
            add(Empty, u("密码为空"));
        if (f.weak)
            add(Weak, u("强度约 %1 位，低于 %2 位").arg(std::lround(f.bits)).arg(kWeakBelowBits));
        if (f.reuseGroup >= 0)
            reused.append({groupNumber.value(f.reuseGroup), n});
        if (f.old)
            add(Old, u("%1 天未改").arg(f.ageDays));
        if (f.guessRules)
            add(Guessable, guessReason(f.guessRules));
        if (f.breachCount > 0)
            add(Breached, u("在泄露列表中出现 %1 次").arg(f.breachCount));
    }
    // Reused rows are added only after all rows have been seen, sorted by group number. The stable
    // sort keeps the rows of one group in the order of rows_.
    std::stable_sort(reused.begin(), reused.end(), [](auto a, auto b) { return a.first < b.first; });
    for (const auto& [number, n] : reused) {
        const HealthRow& row = rows_[n];
        auto* item = new QTreeWidgetItem(
            groups[Reused], {toQString(row.category), oneLine(row.account), oneLine(row.note),
                             u("第 %1 组：%2 项密码相同").arg(number).arg(groupSize.value(row.finding.reuseGroup))});
        item->setData(0, Qt::UserRole, n);
    }
    int total = 0;
    for (int kind = 0; kind < KindCount; ++kind) {
        groups[kind]->setText(0, u("%1（%2）").arg(u(kKindNames[kind])).arg(groups[kind]->childCount()));
        groups[kind]->setFirstColumnSpanned(true);
        groups[kind]->setExpanded(true);
        total += groups[kind]->childCount();
    }
    status_->setText(total == 0 ? u("没有发现问题") : u("发现 %1 个问题").arg(total));
    QStringList unchecked;
    for (const Text& name : std::as_const(unchecked_))
        unchecked << toQString(name);
    uncheckedLine_->setText(unchecked.isEmpty() ? QString() : u("未能检查的分类：") + unchecked.join(u("、")));
    // The first finding of the first non-empty group, in Kind order, becomes current so that Enter
    // works at once.
    for (QTreeWidgetItem* first : groups)
        if (first->childCount() > 0) {
            problems_->setCurrentItem(first->child(0));
            break;
        }
}

bool HealthWindow::goToCurrent() {
    const QTreeWidgetItem* item = problems_->currentItem();
    // Group titles have no parent and carry no row, so they lead nowhere.
    if (!item || !item->parent())
        return false;
    const int n = item->data(0, Qt::UserRole).toInt();
    if (n < 0 || n >= rows_.size())
        return false;
    emit handlerStarting(QStringLiteral("goToEntry"));
    const HealthRow& row = rows_[n];
    if (!goToEntry(row.category, row.id, row.position))
        return false;
    // QDialog::done is called directly rather than this class's override. That way the row read
    // above is used before wipe clears rows_, and the wipe runs only once.
    QDialog::done(Accepted);
    wipe();
    if (QWidget* list = mainControls().entryList) {
        list->activateWindow();
        list->setFocus();
    }
    return true;
}

void HealthWindow::wipe() {
    // The worker stops first: nothing it still uses may go before it.
    cancelWork();
    problems_->clear();
    status_->clear();
    uncheckedLine_->clear();
    progress_->setValue(0);
    wipeHealthRows(rows_);
    unchecked_.clear();
}

void HealthWindow::done(int result) {
    wipe();
    QDialog::done(result);
}

bool HealthWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == problems_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Enter counts only with no modifier or with just the keypad one, and it is consumed so it
        // goes no further.
        const bool plain = key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier;
        if (plain && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            goToCurrent();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace norvik
