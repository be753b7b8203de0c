#pragma once
// Small builders for the controls of the window designs: each control gets its design name as
// objectName and its design rectangle, relative to its container.
#include "platform/CodePage.h"

#include <QAbstractItemView>
#include <QRect>
#include <QStyledItemDelegate>
#include <QWidget>
#include <initializer_list>

class QDialog;

class QComboBox;
class QTableView;
class QLabel;
class QLineEdit;
class QPushButton;

namespace norvik {

// Registers the compiled-in pictures (about picture, window icon); safe to call again.
void loadAssets();

// The frame every dialog of ours shares with AccountWindow: its design name and title, a
// window of its own with system menu and close button (and a minimise button when asked),
// the program's icon and font, no size grip, and a fixed outer size centred on the screen. It
// joins the windows an automatic sign-out closes.
void setUpFixedDialog(QDialog* dialog, const char* name, const char* title, QSize outerSize, bool ownWindow);

// Names `widget` (UTF-8 design name) and places it at `geometry` in its parent.
void placeControl(QWidget* widget, const char* name, const QRect& geometry);

template <class Control>
Control* makeControl(QWidget* parent, const char* name, const QRect& geometry) {
    auto* control = new Control(parent);
    placeControl(control, name, geometry);
    return control;
}

// A caption label: one line, left-aligned and vertically centred, below the box it overlaps.
QLabel* makeCaption(QWidget* parent, const char* name, const QRect& geometry, const char* text);
// A push button with a centred caption that is never a default button (Enter means nothing).
QPushButton* makeButton(QWidget* parent, const char* name, const QRect& geometry, const char* text);
// Password style: every character shown as "*".
void makePasswordBox(QLineEdit* box);
// The box takes text of any length: Qt's default of 32,767 characters would cut a longer pasted
// account or password without a word. placeControl does it for every designed single-line box.
void liftLengthLimit(QLineEdit* box);
// A drop-down list: not editable, not sorted, empty and without selection.
QComboBox* makeDropDownList(QWidget* parent, const char* name, const QRect& geometry);

// List items one pixel taller than the style's default, as the designs ask.
class OnePixelTallerDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The selection keeps its active colours when the view loses the focus.
void keepSelectionVisibleUnfocused(QAbstractItemView* view);

// A list of our own windows: whole rows selected (selection as given), read-only, no row
// header, rows a line tall, a plain header of fixed columns (widths in column order, the last
// column stretched), the selection kept visible without the focus.
void setUpReadOnlyList(QTableView* list, QAbstractItemView::SelectionMode selection, std::initializer_list<int> widths);

// A text as one line of a list cell: line breaks become blanks.
QString oneLine(const Text& text);

}  // namespace norvik
