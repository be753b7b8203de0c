#pragma once
// The rows of the entry list, drawn from EntryCache: five columns (row number, account,
// password plain or masked, note, ID). No widget per row, so 100,000 rows cost little.
#include "store/SharedState.h"

#include <QAbstractTableModel>

namespace norvik {

// The columns of the entry list.
enum EntryListColumn : int {
    kRowNumberColumn = 0,  // the row's position, counted from 1
    kAccountColumn = 1,
    kPasswordColumn = 2,  // plain or masked
    kNoteColumn = 3,
    kIdColumn = 4,  // the entry's identifier, in a column of width zero
    kColumnCount = 5,
};

class EntryListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit EntryListModel(const EntryCache& cache, QObject* parent = nullptr);

    // Shows one row per element of the cache, the password column masked or plain.
    void showRows(bool masked);
    // Removes every row (the cache is left as it is).
    void clearRows();
    bool masked() const { return masked_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The value that row `row` carries: its position counted from 1.
    static int rowValue(int row) { return row + 1; }

private:
    const EntryCache& cache_;
    int rows_ = 0;
    bool masked_ = false;
};

}  // namespace norvik
