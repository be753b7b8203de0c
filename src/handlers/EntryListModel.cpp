/*
 * A table model that reads its rows straight from the EntryCache it refers to and holds no entry
 * data of its own. rows_ changes only inside a model reset, so views redraw completely; data
 * checks both rows_ and the cache size, so a cache emptied before clearRows gives empty cells
 * rather than a read past its end.
 */
#include "handlers/EntryListModel.h"

#include "platform/TextPieces.h"

namespace norvik {

EntryListModel::EntryListModel(const EntryCache& cache, QObject* parent) : QAbstractTableModel(parent), cache_(cache) {}

void EntryListModel::showRows(bool masked) {
    beginResetModel();
    rows_ = static_cast<int>(cache_.size());
    masked_ = masked;
    endResetModel();
}

void EntryListModel::clearRows() {
    beginResetModel();
    rows_ = 0;
    masked_ = false;
    endResetModel();
}

int EntryListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

int EntryListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant EntryListModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rows_ ||
        index.row() >= static_cast<int>(cache_.size()))
        return {};
    const EntryRecord& e = cache_[static_cast<size_t>(index.row())];
    switch (index.column()) {
    case kRowNumberColumn: return QString::number(rowValue(index.row()));
    case kAccountColumn: return toQString(e.account);
    // Masking applies only to what is drawn: the cache keeps the plain password, which copying
    // uses.
    case kPasswordColumn: return toQString(masked_ ? maskText(e.password) : e.password);
    case kNoteColumn: return toQString(e.note);
    case kIdColumn: return toQString(e.id);
    default: return {};
    }
}

QVariant EntryListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // Indexed by column number, so the row-number and ID columns are both headed "ID".
    static const char* const headers[] = {"ID", "账号", "密码", "备注", "ID"};
    if (section < 0 || section >= kColumnCount)
        return {};
    return QString::fromUtf8(headers[section]);
}

}  // namespace norvik
