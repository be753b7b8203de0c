#pragma once
// The window "历史": the earlier versions of the entry selected in MainWindow, newest first, each
// with the time it was written (local time, "（估计）" after an estimated one), account, masked
// password and note. "复制密码" (or Ctrl+C in the list) copies the chosen version's password;
// "恢复此版本" makes it the entry's current version. Modal while shown, fixed size, Esc closes
// it; closing and sign-out wipe what it holds.
#include "handlers/EntryVersions.h"

#include <QAbstractTableModel>
#include <QDialog>

class QLabel;
class QPushButton;
class QTableView;

namespace norvik {

// The rows of the version list, drawn from the window's entry; passwords masked here, so no
// view or screen reader ever gets one.
class EntryVersionsModel : public QAbstractTableModel {
public:
    enum Column { TimeColumn, AccountColumn, PasswordColumn, NoteColumn, ColumnCount };

    explicit EntryVersionsModel(const ShownEntry& shown, QObject* parent = nullptr);
    // The entry's versions changed: every row is drawn anew.
    void refresh();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    const ShownEntry& shown_;
};

class HistoryWindow : public QDialog {
    Q_OBJECT
public:
    // Outer size of the window, frame and title bar included.
    static constexpr QSize outerSize{620, 370};

    explicit HistoryWindow(QWidget* parent = nullptr);

    QTableView* versions() const { return versions_; }
    const EntryVersionsModel& model() const { return *model_; }

    // Reads the selected entry's versions and shows the window with the newest current; false,
    // with the window left closed, when there is nothing to show.
    bool present();

signals:
    // Announces each handler (by name) as the window starts it.
    void handlerStarting(const QString& handler);

public slots:
    // "复制密码", "恢复此版本": on the current row; nothing without one.
    void copyPassword();
    void restoreVersion();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void done(int result) override;

private:
    void showShown(int currentRow);
    void wipe();

    ShownEntry shown_;
    QLabel* entryLabel_ = nullptr;
    QTableView* versions_ = nullptr;
    EntryVersionsModel* model_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* copyButton_ = nullptr;
    QPushButton* restoreButton_ = nullptr;
};

}  // namespace norvik
