#pragma once
// The window "密码体检": the signed-in user's entries whose password is empty, weak, reused, old,
// guessable from the entry, or found in a leaked-password list, grouped by kind with a count per
// kind, each with category, account, note and the reason in words; never a password. Enter or a
// double click on an entry shows it in MainWindow and closes the window. Modeless, fixed size,
// Esc closes it; closing and sign-out wipe what it shows.
#include "handlers/HealthReport.h"

#include <QDialog>

class QLabel;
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

    // Runs the report and shows the window with the focus in the list.
    void present();

signals:
    // Announces each handler (by name) as the window starts it.
    void handlerStarting(const QString& handler);

public slots:
    // "导入泄露列表…".
    void checkBreachList();
    // Shows the current entry in MainWindow and closes the window; false when there is none.
    bool goToCurrent();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void done(int result) override;

private:
    void showRows();
    void wipe();

    QTreeWidget* problems_ = nullptr;
    QLabel* status_ = nullptr;
    QList<HealthRow> rows_;
    StrengthCache estimates_;  // for the session: a second report is quick
};

}  // namespace norvik
