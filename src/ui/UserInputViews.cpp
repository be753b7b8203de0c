/*
 * Two views that turn their base class's mouse and key handling into signals for user input only.
 * Each override runs the base handler inside asUserInput, which raises a depth counter. The
 * selection watcher marks changed_ only while that counter is above zero: itemSelectionChanged for
 * the list, and the selection model's currentRowChanged for the table. When the outermost handler
 * returns with a change marked, the view emits its signal once. The list also swallows
 * right-button input and refuses to deselect its selected item.
 */
#include "ui/UserInputViews.h"

#include <QMouseEvent>

namespace norvik {

// ---- CategoryListWidget ----

CategoryListWidget::CategoryListWidget(QWidget* parent) : QListWidget(parent) {
    // Changes made by code arrive while the depth is zero and are ignored here.
    connect(this, &QListWidget::itemSelectionChanged, this, [this] {
        if (inputDepth_ > 0)
            changed_ = true;
    });
}

template <class BaseCall>
void CategoryListWidget::asUserInput(BaseCall&& base) {
    // The counter lets these calls nest; only the outermost one clears the flag, and only it
    // reports.
    if (inputDepth_++ == 0)
        changed_ = false;
    base();
    if (--inputDepth_ == 0 && changed_) {
        // The flag is reset before the emit, so the next input starts with no change marked.
        changed_ = false;
        emit selectedByUser();
    }
}

void CategoryListWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        // The right button leaves the selection alone: the popup acts on the item chosen before.
        event->accept();
        emit rightPressed(event->globalPosition().toPoint());
        return;
    }
    asUserInput([&] { QListWidget::mousePressEvent(event); });
}

void CategoryListWidget::mouseMoveEvent(QMouseEvent* event) {
    // Only a drag with the right button alone is swallowed; with other buttons held too, the base
    // class still handles the move.
    if (event->buttons() == Qt::RightButton) {
        event->accept();
        return;
    }
    asUserInput([&] { QListWidget::mouseMoveEvent(event); });
}

void CategoryListWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    asUserInput([&] { QListWidget::mouseReleaseEvent(event); });
}

void CategoryListWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    asUserInput([&] { QListWidget::mouseDoubleClickEvent(event); });
}

void CategoryListWidget::keyPressEvent(QKeyEvent* event) {
    asUserInput([&] { QListWidget::keyPressEvent(event); });
}

QItemSelectionModel::SelectionFlags CategoryListWidget::selectionCommand(const QModelIndex& index,
                                                                         const QEvent* event) const {
    const QItemSelectionModel::SelectionFlags flags = QListWidget::selectionCommand(index, event);
    // A Ctrl+click on the selected item gets Toggle or Deselect from the base class. For an item
    // already selected that becomes NoUpdate, so the list keeps its one selected item. Selecting a
    // different item passes through unchanged.
    if (index.isValid() && selectionModel() && selectionModel()->isSelected(index) &&
        (flags & (QItemSelectionModel::Deselect | QItemSelectionModel::Toggle)))
        return QItemSelectionModel::NoUpdate;
    return flags;
}

// ---- EntryTableView ----

EntryTableView::EntryTableView(QWidget* parent) : QTableView(parent) {}

void EntryTableView::setSelectionModel(QItemSelectionModel* selectionModel) {
    QTableView::setSelectionModel(selectionModel);
    // The old model's connection goes first, or changes in a replaced model would still mark
    // changed_.
    QObject::disconnect(currentRowWatch_);
    if (selectionModel)
        currentRowWatch_ = connect(selectionModel, &QItemSelectionModel::currentRowChanged, this, [this] {
            if (inputDepth_ > 0)
                changed_ = true;
        });
}

template <class BaseCall>
void EntryTableView::asUserInput(BaseCall&& base) {
    if (inputDepth_++ == 0)
        changed_ = false;
    base();
    if (--inputDepth_ == 0 && changed_) {
        changed_ = false;
        // No signal is emitted when the current index ended up invalid, since there is no row to
        // report.
        if (currentIndex().isValid())
            emit rowFocusedByUser(currentIndex().row());
    }
}

void EntryTableView::mousePressEvent(QMouseEvent* event) {
    asUserInput([&] { QTableView::mousePressEvent(event); });
}

void EntryTableView::mouseMoveEvent(QMouseEvent* event) {
    asUserInput([&] { QTableView::mouseMoveEvent(event); });
}

void EntryTableView::mouseReleaseEvent(QMouseEvent* event) {
    asUserInput([&] { QTableView::mouseReleaseEvent(event); });
    // Emitted after the release has been handled, so any rowFocusedByUser for the right press
    // arrives before the popup is requested.
    if (event->button() == Qt::RightButton)
        emit rightClicked(event->globalPosition().toPoint());
}

void EntryTableView::mouseDoubleClickEvent(QMouseEvent* event) {
    asUserInput([&] { QTableView::mouseDoubleClickEvent(event); });
}

void EntryTableView::keyPressEvent(QKeyEvent* event) {
    asUserInput([&] { QTableView::keyPressEvent(event); });
}

}  // namespace norvik
