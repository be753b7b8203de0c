#include "handlers/OwnWindows.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>

#include <algorithm>
#include <vector>

namespace norvik {

namespace {

// Enough for any stack of popups or modal dialogs; a bound so a window that refuses to close
// cannot keep the loop going.
constexpr int kMostStacked = 32;

class Registry : public QObject {
public:
    void join(QDialog* window) {
        forgetDestroyed();
        windows_.emplace_back(window);
        window->installEventFilter(this);
    }

    // The windows still alive, in the order they were built.
    std::vector<QPointer<QDialog>> windows() {
        forgetDestroyed();
        return windows_;
    }

    bool pending = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (pending && event->type() == QEvent::Show) {
            // Closed as soon as an event loop runs again: closing it inside show() would leave
            // an exec() that follows waiting on a hidden window.
            QPointer<QDialog> window = qobject_cast<QDialog*>(watched);
            QMetaObject::invokeMethod(
                this,
                [window] {
                    if (window && window->isVisible())
                        window->reject();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    void forgetDestroyed() {
        std::erase_if(windows_, [](const QPointer<QDialog>& window) { return window.isNull(); });
    }

    std::vector<QPointer<QDialog>> windows_;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

}  // namespace

void joinOwnWindows(QDialog* window) {
    if (window)
        registry().join(window);
}

int closeOwnWindows() {
    int closed = 0;
    // A popup menu closed this way returns no action: nothing on it is chosen.
    for (int n = 0; n < kMostStacked; ++n) {
        QWidget* popup = QApplication::activePopupWidget();
        if (!popup)
            break;
        popup->close();
        ++closed;
    }
    // The newest first, as a user closes stacked windows; each one's handler sees a cancel.
    const std::vector<QPointer<QDialog>> windows = registry().windows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        if (QDialog* window = it->data(); window && window->isVisible()) {
            window->reject();
            ++closed;
        }
    }
    // Qt's own modal boxes (a file dialog asking whether to replace a file) are built where no
    // window of ours can register them, and would hold the sign-out just the same.
    for (int n = 0; n < kMostStacked; ++n) {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            break;
        dialog->reject();
        ++closed;
    }
    return closed;
}

bool signOutPending() {
    return registry().pending;
}

void setSignOutPending(bool pending) {
    registry().pending = pending;
}

}  // namespace norvik
