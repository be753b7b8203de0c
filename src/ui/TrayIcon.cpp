/*
 * Puts the program's icon in the system tray with a menu to show the window, lock the session and
 * quit. The icon and the "锁定" item follow outside state: the option set announced by
 * SessionGuard's optionsInForce, Session's signingOut and the shared current user's name. Quitting
 * closes the program's own windows first, then queues the end of the event loop.
 */
#include "ui/TrayIcon.h"

#include "handlers/Options.h"
#include "handlers/OwnWindows.h"
#include "handlers/SessionGuard.h"
#include "store/SharedState.h"
#include "ui/MainWindow.h"
#include "vault/Session.h"

#include <QAction>
#include <QCoreApplication>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

namespace norvik {

// Both this object and the menu have the window as parent, so they are destroyed with it.
TrayIcon::TrayIcon(MainWindow* window) : QObject(window), window_(window) {
    menu_ = new QMenu(window);
    menu_->setObjectName(QStringLiteral("TrayMenu"));
    menu_->setAccessibleName(QString::fromUtf8("托盘菜单"));
    showAction_ = menu_->addAction(QString::fromUtf8("显示主窗口"));
    lockAction_ = menu_->addAction(QString::fromUtf8("锁定"));
    menu_->addSeparator();
    quitAction_ = menu_->addAction(QString::fromUtf8("退出"));
    connect(showAction_, &QAction::triggered, window_, &MainWindow::bringToFront);
    // Locking goes straight to SessionGuard rather than through a MainWindow slot.
    connect(lockAction_, &QAction::triggered, this, [] { SessionGuard::instance().lock(); });
    connect(quitAction_, &QAction::triggered, this, &TrayIcon::quitProgram);
    connect(menu_, &QMenu::aboutToShow, this, &TrayIcon::updateMenu);

    icon_ = new QSystemTrayIcon(QIcon(QStringLiteral(":/norvik.png")), this);
    icon_->setToolTip(QString::fromUtf8("Norvik - 密码管理器"));
    icon_->setContextMenu(menu_);
    // Only a click or a double-click brings the window back; a context click is left to the menu
    // set above.
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            window_->bringToFront();
    });

    connect(&SessionGuard::instance(), &SessionGuard::optionsInForce, this, &TrayIcon::applyOptions);
    // Said while the user is still signed in: there is nothing left to lock.
    connect(&Session::instance(), &Session::signingOut, this, [this] { lockAction_->setVisible(false); });
    // Until options arrive the icon stays hidden, since iconWanted_ starts false and nothing shows
    // it before applyOptions.
    updateMenu();
}

TrayIcon::~TrayIcon() {
    // The icon is hidden explicitly so it does not linger in the tray.
    icon_->hide();
}

bool TrayIcon::closesToTray() const {
    // Never hide the window where no icon can bring it back.
    return iconWanted_ && closeToTray_ && systemTrayAvailable();
}

void TrayIcon::overrideExit(std::function<void()> exitLoop) {
    exitLoop_ = std::move(exitLoop);
}

void TrayIcon::updateMenu() {
    lockAction_->setVisible(!shared().currentUser.userName.isEmpty());
}

void TrayIcon::applyOptions(const UserOptions& options) {
    iconWanted_ = options.trayIcon;
    // Closing to the tray counts only together with the icon: trayIcon false with closeToTray true
    // gives false.
    closeToTray_ = options.trayIcon && options.closeToTray;
    // iconWanted_ keeps the user's wish even where no tray exists; only the visibility also
    // depends on a tray being available.
    icon_->setVisible(iconWanted_ && QSystemTrayIcon::isSystemTrayAvailable());
    updateMenu();
}

void TrayIcon::quitProgram() {
    emit window_->handlerStarting(QStringLiteral("quitProgram"));
    // As the automatic sign-out does: whatever is open closes as cancelled, and its handler
    // returns before the loop ends.
    closeOwnWindows();
    std::function<void()> exitLoop = exitLoop_ ? exitLoop_ : [] { QCoreApplication::exit(0); };
    // Queued so that quitProgram, and any handler whose window was just closed, returns before the
    // loop ends.
    QMetaObject::invokeMethod(this, exitLoop, Qt::QueuedConnection);
}

}  // namespace norvik
