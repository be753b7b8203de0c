#pragma once
// The category list and the entry list report only what the user does with mouse or keyboard:
// selections made from code, rows added or removed from code and model resets raise nothing.
// Each view notes a change that happens while it processes a user input event and reports it
// once that event has been processed, so a handler never runs in the middle of the view's own
// event handling.
#include <QListWidget>
#include <QTableView>

namespace norvik {

// 列表框1: a single-selection list box.
class CategoryListWidget : public QListWidget {
    Q_OBJECT
public:
    explicit CategoryListWidget(QWidget* parent);

signals:
    // The user changed the selection (click, drag, keyboard).
    void selectedByUser();
    // The right button was pressed on the list; the selection is left as it was.
    void rightPressed(const QPoint& globalPos);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // A list box's only selected item cannot be deselected by Ctrl+click.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index, const QEvent* event) const override;

private:
    template <class BaseCall>
    void asUserInput(BaseCall&& base);

    int inputDepth_ = 0;
    bool changed_ = false;
};

// 超级列表框1: the report view of the entries.
class EntryTableView : public QTableView {
    Q_OBJECT
public:
    explicit EntryTableView(QWidget* parent);
    void setSelectionModel(QItemSelectionModel* selectionModel) override;

signals:
    // A row gained the focus (became current) by the user's mouse or keyboard.
    void rowFocusedByUser(int row);
    // A right click (press and release) on the list, rows or none.
    void rightClicked(const QPoint& globalPos);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    template <class BaseCall>
    void asUserInput(BaseCall&& base);

    QMetaObject::Connection currentRowWatch_;
    int inputDepth_ = 0;
    bool changed_ = false;
};

}  // namespace norvik
