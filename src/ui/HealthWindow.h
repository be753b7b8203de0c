#pragma once
// The window "密码体检": the signed-in user's entries whose password is empty, weak, reused, old,
// guessable from the entry, or found in a leaked-password list, grouped by kind with a count per
// kind, each with category, account, note and the reason in words; never a password. Enter or a
// double click on an entry shows it in MainWindow and closes the window. The checks run off the
// window's thread with a progress bar and "取消"; closing and sign-out cancel them, wait for the
// worker, then wipe what the window shows. Modeless, fixed size, Esc closes it.
#include "handlers/HealthReport.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace norvik {

class HealthWindow : public QDialog {
    Q_OBJECT
public:
    // Outer size of the window, frame and title bar included.
    static constexpr QSize outerSize{640, 440};
    // The kinds of problem, in the order the window lists them.
    enum Kind { Empty, Weak, Reused, Old, Guessable, Breached, KindCount };

    explicit HealthWindow(QWidget* parent = nullptr);

    QTreeWidget* problems() const { return problems_; }
    // The group of a kind: its title carries the count, its children are the entries.
    QTreeWidgetItem* group(Kind kind) const;

    // Starts the report and shows the window with the focus in the list.
    void present();
    // True while a check runs.
    bool isWorking() const { return work_.isRunning(); }
    QProgressBar* progressBar() const { return progress_; }

signals:
    // Announces each handler (by name) as the window starts it.
    void handlerStarting(const QString& handler);

public slots:
    // "导入泄露列表…".
    void checkBreachList();
    // Shows the current entry in MainWindow and closes the window; false when there is none.
    bool goToCurrent();
    // "取消": stops the check that runs, keeping what was shown before it.
    void cancelWork();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void done(int result) override;

private:
    enum class Running { Nothing, Report, BreachCheck };
    void begin(Running what);
    void finish();
    void showRows();
    void wipe();

    QTreeWidget* problems_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* uncheckedLine_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* breach_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QList<HealthRow> rows_;
    QList<Text> unchecked_;  // categories the report could not read
    HealthScope scope_;      // what the running check looks at
    Running running_ = Running::Nothing;
    StrengthCache estimates_;  // for the session: a second report is quick
    HealthWork work_;          // declared last: it goes first, waiting for its worker
};

}  // namespace norvik
