#pragma once
// The window "查找": a search box and the entries found across every category of the signed-in
// user (category, account, note; never a password), updated as the user types. Up and Down
// move in the results. Enter shows the entry in MainWindow and closes the window, keeping the
// query for the next opening; a double click shows the entry and keeps the window open, moved
// off the entry list if it covered the entry's row. Modeless, fixed size, Esc closes it and
// drops the query; sign-out closes it and drops its query and results.
#include "handlers/FindEntries.h"

#include <QAbstractTableModel>
#include <QDialog>

#include <vector>

class QLabel;
class QLineEdit;
class QTableView;

namespace norvik {

// The rows of the result list, drawn from the index (no copies of the texts).
class FoundEntriesModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;
    void setEntries(std::vector<FoundEntry> entries);
    const std::vector<FoundEntry>& entries() const { return entries_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::vector<FoundEntry> entries_;
};

class FindWindow : public QDialog {
    Q_OBJECT
public:
    // Outer size of the window, frame and title bar included.
    static constexpr QSize outerSize{440, 340};

    explicit FindWindow(QWidget* parent = nullptr);

    QLineEdit* searchBox() const { return searchBox_; }
    QTableView* results() const { return results_; }
    const FoundEntriesModel& model() const { return *model_; }

    // Shows the window (again) with the focus in the search box, its text selected, and the
    // results of the query kept from the last Enter.
    void present();

signals:
    // Announces each handler (by name) as the window starts it.
    void handlerStarting(const QString& handler);

public slots:
    // Runs the query in the search box and shows what it finds, the first row current.
    void search();
    // Shows the current result's entry in MainWindow; false when there is none or it is gone.
    bool goToCurrent();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void done(int result) override;

private:
    void goAndClose();
    void goAndStay();
    void runQuery(int currentRow);
    void dropResults();
    void refreshIfShown();

    QLineEdit* searchBox_ = nullptr;
    QTableView* results_ = nullptr;
    QLabel* status_ = nullptr;
    FoundEntriesModel* model_ = nullptr;
    int rowOnReopening_ = 0;  // the result Enter went to, current again when the window comes back
};

}  // namespace norvik
