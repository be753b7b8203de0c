#pragma once
// The program's main window: sign-in, activity log, categories and entries, about pictures and
// the entry editor, with every event wired to its handler.
#include <QWidget>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;

namespace norvik {

class CategoryListWidget;
class EntryListModel;
class EntryTableView;
class BinWindow;
class FindWindow;
class HealthWindow;
class HistoryWindow;
class Hyperlink;
class TrayIcon;

class MainWindow : public QWidget {
    Q_OBJECT
public:
    // Outer size of the window, frame and title bar included.
    static constexpr QSize outerSize{606, 613};

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Opens AccountWindow modally on page `mode` (0 registration, 1 password change) and
    // returns when it has been closed.
    static void openAccountWindow(int mode);

    TrayIcon* tray() const { return tray_; }

public slots:
    // Shows the window (from the tray, minimised or hidden) and raises it above the others.
    void bringToFront();

signals:
    // Announces each handler (by its name, such as "signIn") as an event starts it, so the
    // wiring can be observed whatever the handler bodies do.
    void handlerStarting(const QString& handler);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // With "关闭窗口时最小化到托盘" the close button hides the window in the tray and locks.
    void closeEvent(QCloseEvent* event) override;

private slots:
    // One slot per event.
    void onUserChosen();
    void onSignInButtonClicked();
    void onChangePasswordLinkPressed();
    void onRegisterLinkPressed();
    void onCategoryListRightPressed(const QPoint& globalPos);
    void onCategoryListSelected();
    void onCategoryBoxChosen();
    void onEntryRowFocused();
    void onEntryListRightClicked(const QPoint& globalPos);
    void onAddEntryClicked();
    void onModifyEntryClicked();
    void onDeleteEntryClicked();
    void onAddCategoryChosen();
    void onDeleteCategoryChosen();
    void onCopyAccountChosen();
    void onCopyPasswordChosen();
    void onCopyNoteChosen();
    void onShowPasswordsChosen();
    void onHidePasswordsChosen();
    // Beyond the designed events: the find, history, health report and generator windows (menu items
    // and Ctrl+F, Ctrl+G). Ctrl+B and Ctrl+C on the entry list run the copy items' slots.
    void onFindChosen();
    void onHistoryChosen();
    void onHealthChosen();
    void onGeneratorChosen();
    void onOptionsChosen();
    // "回收站…": the window of the user's deleted entries and categories.
    void onBinChosen();
    // Ctrl+L: the session locks as an automatic sign-out does, keeping the user's place.
    void onLockChosen();

private:
    void buildSignInArea();
    void buildLogBox();
    void buildPasswordArea();
    void buildAboutArea();
    void buildOperationArea();
    void buildMenus();
    void buildShortcuts();
    void registerControls();
    void openFindWith(const QString& query);
    void announce(const char* handler);

    // 分组框1
    QComboBox* userBox_ = nullptr;             // 组合框1
    QLineEdit* signInPasswordBox_ = nullptr;   // 编辑框1
    QPushButton* signInButton_ = nullptr;      // 按钮1
    Hyperlink* changePasswordLink_ = nullptr;  // 超级链接框1
    Hyperlink* registerLink_ = nullptr;        // 超级链接框2
    // window
    QPlainTextEdit* activityLog_ = nullptr;  // 编辑框2
    // 分组框2
    CategoryListWidget* categoryList_ = nullptr;  // 列表框1
    EntryTableView* entryList_ = nullptr;         // 超级列表框1
    EntryListModel* entryModel_ = nullptr;
    // 分组框3
    QComboBox* categoryBox_ = nullptr;          // 组合框2
    QLineEdit* entryAccountBox_ = nullptr;      // 编辑框3
    QLineEdit* entryPasswordBox_ = nullptr;     // 编辑框4
    QPlainTextEdit* entryNoteBox_ = nullptr;    // 编辑框5
    QPushButton* addEntryButton_ = nullptr;     // 按钮2
    QPushButton* modifyEntryButton_ = nullptr;  // 按钮3
    QPushButton* deleteEntryButton_ = nullptr;  // 按钮4
    // popup menus
    QMenu* categoryMenu_ = nullptr;           // yj
    QMenu* entryMenu_ = nullptr;              // yj1
    FindWindow* findWindow_ = nullptr;        // made on first use, then kept
    HealthWindow* healthWindow_ = nullptr;    // made on first use, then kept
    HistoryWindow* historyWindow_ = nullptr;  // made on first use, then kept
    BinWindow* binWindow_ = nullptr;          // made on first use, then kept
    TrayIcon* tray_ = nullptr;
    bool closingForGood_ = false;  // Esc closes the window and ends the program, tray or not
};

}  // namespace norvik
