/*
 * Builders that the windows use for their designed controls: each control is created on its
 * parent, named and placed by placeControl, then given the settings its kind needs.
 * setUpFixedDialog gives a dialog its flags, icon, font and fixed outer size, and registers the
 * compiled-in pictures before the icon is read. setUpReadOnlyList does the same job for table
 * views, while oneLine and OnePixelTallerDelegate shape what list cells show.
 */
#include "ui/DesignControls.h"

#include "handlers/OwnWindows.h"
#include "ui/UiFonts.h"
#include "ui/WindowFrame.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QTableView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <limits>

// The pictures are compiled into the static UI library, whose resource initialiser the linker
// would drop unless something refers to it.
static void registerAssets() {
    // Q_INIT_RESOURCE cannot be used inside a namespace, which is why this wrapper sits at file
    // level.
    Q_INIT_RESOURCE(assets);
}

namespace norvik {

void loadAssets() {
    // The static local runs registerAssets once, on the first call; C++ makes that initialisation
    // thread-safe, and later calls do nothing.
    static const bool registered = (registerAssets(), true);
    Q_UNUSED(registered);
}

void placeControl(QWidget* widget, const char* name, const QRect& geometry) {
    widget->setObjectName(QString::fromUtf8(name));
    widget->setGeometry(geometry);
    // Only single-line boxes have their limit lifted; other widgets are left as they are.
    if (auto* box = qobject_cast<QLineEdit*>(widget))
        liftLengthLimit(box);
}

QLabel* makeCaption(QWidget* parent, const char* name, const QRect& geometry, const char* text) {
    auto* label = makeControl<QLabel>(parent, name, geometry);
    label->setText(QString::fromUtf8(text));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setWordWrap(false);
    label->lower();  // the box it captions lies above it and stays clickable
    return label;
}

QPushButton* makeButton(QWidget* parent, const char* name, const QRect& geometry, const char* text) {
    auto* button = makeControl<QPushButton>(parent, name, geometry);
    button->setText(QString::fromUtf8(text));
    // Both are off because an auto-default button becomes the default while it has the focus, and
    // Enter would then press it.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

void makePasswordBox(QLineEdit* box) {
    box->setEchoMode(QLineEdit::Password);
    // The style's own mask character may be a bullet; the designs show asterisks.
    box->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
}

void liftLengthLimit(QLineEdit* box) {
    // INT_MAX is the largest length a QLineEdit accepts.
    box->setMaxLength(std::numeric_limits<int>::max());
}

QComboBox* makeDropDownList(QWidget* parent, const char* name, const QRect& geometry) {
    auto* box = makeControl<QComboBox>(parent, name, geometry);
    box->setEditable(false);
    box->setInsertPolicy(QComboBox::InsertAtBottom);
    // The box is the delegate's parent, so the delegate is deleted with it.
    box->setItemDelegate(new OnePixelTallerDelegate(box));
    return box;
}

QSize OnePixelTallerDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // For example, a style hint of 20 pixels becomes 21.
    size.rheight() += 1;
    return size;
}

void keepSelectionVisibleUnfocused(QAbstractItemView* view) {
    QPalette colours = view->palette();
    // The Active colours are copied into the Inactive group; otherwise the style's inactive
    // highlight would apply as soon as the focus moved to a button.
    colours.setColor(QPalette::Inactive, QPalette::Highlight, colours.color(QPalette::Active, QPalette::Highlight));
    colours.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     colours.color(QPalette::Active, QPalette::HighlightedText));
    view->setPalette(colours);
}

void setUpReadOnlyList(QTableView* list, QAbstractItemView::SelectionMode selection,
                       std::initializer_list<int> widths) {
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(selection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setTabKeyNavigation(false);
    list->setWordWrap(false);
    list->verticalHeader()->hide();
    // Rows are the font's line height plus 3; with a 17-pixel line, each row is 20 pixels.
    list->verticalHeader()->setDefaultSectionSize(list->fontMetrics().height() + 3);
    QHeaderView* header = list->horizontalHeader();
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    int column = 0;
    // Widths are applied from column 0 on, so columns past the list keep the default width, and
    // the last one stretches anyway.
    for (const int width : widths)
        header->resizeSection(column++, width);
    header->setStretchLastSection(true);
    keepSelectionVisibleUnfocused(list);
}

QString oneLine(const Text& text) {
    QString s = toQString(text);
    // "\r\n" is replaced first so a two-character break becomes one blank, not two; a lone '\r' is
    // left as it is.
    s.replace(QLatin1String("\r\n"), QLatin1String(" "));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return s;
}

void setUpFixedDialog(QDialog* dialog, const char* name, const char* title, QSize outerSize, bool ownWindow) {
    // Assets are registered before setWindowIcon reads ":/norvik.png".
    loadAssets();
    dialog->setObjectName(QString::fromUtf8(name));
    dialog->setWindowTitle(QString::fromUtf8(title));
    // A window of its own (taskbar button) with a minimise button, or a dialog over MainWindow;
    // never a maximise or help button.
    Qt::WindowFlags flags = (ownWindow ? Qt::Window : Qt::Dialog) | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (ownWindow)
        flags |= Qt::WindowMinimizeButtonHint;
    dialog->setWindowFlags(flags);
    dialog->setWindowIcon(QIcon(QStringLiteral(":/norvik.png")));
    dialog->setFont(guiFont());
    dialog->setSizeGripEnabled(false);
    keepOuterSize(dialog, outerSize);
    joinOwnWindows(dialog);
}

}  // namespace norvik
