#pragma once
// The window "回收站": the signed-in user's deleted entries and categories, newest deletion first,
// with the time each was deleted (local time), its category, account, masked password and note;
// a whole category shows as one row. "恢复" puts the selected items back, "永久删除" and
// "清空回收站" delete for good after a question. Modeless, fixed size, Esc closes it; closing and
// sign-out wipe what it shows.
#include "vault/RecycleBin.h"

#include <QAbstractTableModel>
#include <QDialog>

#include <vector>

class QLabel;
class QPushButton;
class QTableView;

namespace norvik {

// The rows of the bin's list. Its rows never hold a password in the clear: the handler masks
// them before they get here.
class BinRowsModel : public QAbstractTableModel {
public:
    enum Column { DeletedAt, Category, Account, Password, Note, ColumnCount };

    using QAbstractTableModel::QAbstractTableModel;
    ~BinRowsModel() override;
    void setRows(std::vector<BinRow> rows);
    const std::vector<BinRow>& rows() const { return rows_; }
    // Wipes the rows' texts and empties the list.
    void wipe();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::vector<BinRow> rows_;
};

class BinWindow : public QDialog {
    Q_OBJECT
public:
    // Outer size of the window, frame and title bar included.
    static constexpr QSize outerSize{640, 440};

    explicit BinWindow(QWidget* parent = nullptr);

    QTableView* items() const { return items_; }
    const BinRowsModel& model() const { return *model_; }
    QPushButton* restoreButton() const { return restore_; }
    QPushButton* deleteButton() const { return delete_; }
    QPushButton* emptyButton() const { return empty_; }

    // Reads the bin and shows the window with the focus in the list.
    void present();

signals:
    // Announces each handler (by name) as the window starts it.
    void handlerStarting(const QString& handler);

public slots:
    // "恢复", "永久删除" (the selected rows) and "清空回收站".
    void restoreSelected();
    void deleteSelected();
    void emptyAll();

protected:
    void done(int result) override;

private:
    void refresh();
    void refreshIfShown();
    void updateButtons();
    std::vector<std::int64_t> selectedIds() const;

    QTableView* items_ = nullptr;
    BinRowsModel* model_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* restore_ = nullptr;
    QPushButton* delete_ = nullptr;
    QPushButton* empty_ = nullptr;
};

}  // namespace norvik
