#pragma once
// The icon in the system tray and its menu: "显示主窗口", "锁定" (while someone is signed in) and
// "退出". Whether it shows is the option of the user who signed in last: it comes with a user
// whose option is on and stays until the exit or until a user whose option is off signs in.
// The menu's actions are reachable here, so they work (and are tested) where the desktop has no
// tray to show them in.
#include "store/UserRegistry.h"

#include <QObject>

#include <functional>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace norvik {

class MainWindow;

class TrayIcon : public QObject {
    Q_OBJECT
public:
    explicit TrayIcon(MainWindow* window);
    ~TrayIcon() override;  // no icon is left behind

    QMenu* menu() const { return menu_; }
    QAction* showAction() const { return showAction_; }
    QAction* lockAction() const { return lockAction_; }
    QAction* quitAction() const { return quitAction_; }

    // The last signed-in user's options ask for the icon (it shows where a tray exists).
    bool iconWanted() const { return iconWanted_; }
    // The close button hides the window here instead of ending the program.
    bool closesToTray() const;

    // Replaces how "退出" ends the event loop (for tests); an empty function restores it.
    void overrideExit(std::function<void()> exitLoop);

public slots:
    // "锁定" is offered only while someone is signed in.
    void updateMenu();
    // "退出": the other windows close as cancelled, then the event loop ends and the program's
    // exit clean-up runs.
    void quitProgram();

private:
    void applyOptions(const UserOptions& options);

    MainWindow* window_;
    QSystemTrayIcon* icon_ = nullptr;
    QMenu* menu_ = nullptr;
    QAction* showAction_ = nullptr;
    QAction* lockAction_ = nullptr;
    QAction* quitAction_ = nullptr;
    bool iconWanted_ = false;
    bool closeToTray_ = false;
    std::function<void()> exitLoop_;
};

}  // namespace norvik
