#pragma once
// The controls of the two windows that handlers work on. MainWindow registers its controls
// when it is built; AccountWindow hands its controls to its two handlers.
#include "platform/CodePage.h"

class QComboBox;
class QDialog;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QWidget;

namespace norvik {

class EntryListModel;

struct MainControls {
    QWidget* window = nullptr;
    QComboBox* userBox = nullptr;            // 组合框1
    QLineEdit* signInPasswordBox = nullptr;  // 编辑框1
    QPushButton* signInButton = nullptr;     // 按钮1
    QPlainTextEdit* activityLog = nullptr;   // 编辑框2
    QListWidget* categoryList = nullptr;     // 列表框1
    QTableView* entryList = nullptr;         // 超级列表框1
    EntryListModel* entryModel = nullptr;    // the rows of 超级列表框1
    QComboBox* categoryBox = nullptr;        // 组合框2
    QLineEdit* entryAccountBox = nullptr;    // 编辑框3
    QLineEdit* entryPasswordBox = nullptr;   // 编辑框4
    QPlainTextEdit* entryNoteBox = nullptr;  // 编辑框5
};

// The controls of the live MainWindow (all null before it is built and after it is gone).
MainControls& mainControls();

struct AccountControls {
    QDialog* window = nullptr;
    QLineEdit* accountBox = nullptr;        // page 0, 编辑框1
    QLineEdit* passwordBox = nullptr;       // page 0, 编辑框2
    QLineEdit* confirmBox = nullptr;        // page 0, 编辑框3
    QLineEdit* changeAccountBox = nullptr;  // page 1, 编辑框4
    QLineEdit* oldPasswordBox = nullptr;    // page 1, 编辑框5
    QLineEdit* newPasswordBox = nullptr;    // page 1, 编辑框6
};

// Texts of controls in the code page. Multi-line boxes hold lines ended by CR LF, as texts do.
Text textOf(const QLineEdit* box);
Text textOf(const QPlainTextEdit* box);
Text textOf(const QComboBox* box);  // the selected item's text, "" when none
void setTextOf(QLineEdit* box, const Text& text);
void setTextOf(QPlainTextEdit* box, const Text& text);

// Selections set from code raise no selection event (only the user's own choices do).
void selectSilently(QListWidget* list, int row);
void selectSilently(QComboBox* box, int index);

// The text of the category list's selected item; "" when nothing is selected.
Text selectedCategoryText();
// The index of the entry list's first selected row, -1 when none; its row value is index + 1.
int selectedEntryRow();

}  // namespace norvik
