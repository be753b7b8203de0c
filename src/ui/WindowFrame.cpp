/*
 * Works out and keeps the client size of fixed windows whose outer size is given, and chooses
 * where a window moves so it stops covering a list row. keepOuterSize attaches an OuterSizeKeeper
 * to the window. The keeper first fits with the assumed frame, then fits again on show, move,
 * resize or activate events whenever the window system reports a different non-null frame. Each
 * fit sets the client size from clientSizeFor, recentres the window with centredOrigin and records
 * the frame in a window property that fittedFrameMargins reads.
 */
#include "ui/WindowFrame.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include <initializer_list>
#include <optional>

namespace norvik {

QMargins assumedFrameMargins() {
    return QMargins(3, 3 + 23, 3, 3);
}

QSize clientSizeFor(QSize outer, QMargins reported) {
    // Example: an outer size of 400x300 with no reported frame uses 3/26/3/3, giving a client of
    // 394x271.
    const QMargins frame = reported.isNull() ? assumedFrameMargins() : reported;
    return QSize(outer.width() - frame.left() - frame.right(), outer.height() - frame.top() - frame.bottom());
}

// Example: an outer size of 400x300 on a 1920x1080 screen at the origin gives (760, 390); odd
// differences round down through integer division.
QPoint centredOrigin(QSize outer, const QRect& screen) {
    return screen.topLeft() + QPoint((screen.width() - outer.width()) / 2, (screen.height() - outer.height()) / 2);
}

namespace {

const char* const fittedFrameProperty = "norvikFittedFrame";

// Lives as a child of its window and re-fits the window whenever the reported frame changes.
class OuterSizeKeeper : public QObject {
public:
    // Parented to the window, so it is destroyed with it; the first fit uses the assumed frame
    // because nothing has been reported yet.
    OuterSizeKeeper(QWidget* window, QSize outer) : QObject(window), window_(window), outer_(outer) {
        window->installEventFilter(this);
        fit(QMargins());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_) {
            switch (event->type()) {
            case QEvent::Show:
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::WindowActivate: refit(); break;
            default: break;
            }
        }
        // Returning false lets the window handle every event as usual.
        return false;
    }

private:
    void refit() {
        const QWindow* handle = window_->windowHandle();
        const QMargins reported = handle ? handle->frameMargins() : QMargins();
        // fit itself causes Resize and Move events. Comparing with fitted_ ends those re-entries,
        // because the second pass sees the same frame.
        if (!reported.isNull() && reported != fitted_)
            fit(reported);
    }

    void fit(QMargins reported) {
        fitted_ = reported;
        window_->setProperty(fittedFrameProperty,
                             QVariant::fromValue(reported.isNull() ? assumedFrameMargins() : reported));
        window_->setFixedSize(clientSizeFor(outer_, reported));
        // Without any screen the window keeps its size but is not moved.
        const QScreen* screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
        if (screen)
            window_->move(centredOrigin(outer_, screen->geometry()));  // a window's pos is its frame's
    }

    QWidget* window_;
    QSize outer_;
    QMargins fitted_;
};

}  // namespace

void keepOuterSize(QWidget* window, QSize outer) {
    // The window owns the keeper through its parent.
    new OuterSizeKeeper(window, outer);
}

QPoint placeOffRow(const QRect& window, const QRect& list, const QRect& row, const QRect& screen) {
    if (!window.intersects(row))
        return window.topLeft();
    const QPoint from = window.topLeft();
    // The nearest of the places given that keeps the whole window on the screen.
    const auto nearestOnScreen = [&](std::initializer_list<QPoint> places) -> std::optional<QPoint> {
        std::optional<QPoint> best;
        for (const QPoint& place : places) {
            if (!screen.contains(QRect(place, window.size())))
                continue;
            // Strict less-than keeps the earlier candidate on a tie, so the order given breaks
            // ties: right of the list, left, below, then above.
            if (!best || (place - from).manhattanLength() < (*best - from).manhattanLength())
                best = place;
        }
        return best;
    };
    // QRect's bottom is inclusive, hence the +1 to start on the first pixel under the row.
    const QPoint belowRow(from.x(), row.bottom() + 1);
    if (const auto offList =
            nearestOnScreen({QPoint(list.right() + 1, from.y()), QPoint(list.left() - window.width(), from.y()),
                             QPoint(from.x(), list.bottom() + 1), QPoint(from.x(), list.top() - window.height())}))
        return *offList;
    if (const auto offRow = nearestOnScreen({belowRow, QPoint(from.x(), row.top() - window.height())}))
        return *offRow;
    // Below the row the title bar stays on the screen, so the window can still be dragged.
    return belowRow;
}

QMargins fittedFrameMargins(const QWidget* window) {
    // A window never passed to keepOuterSize has no such property and yields null margins.
    return window->property(fittedFrameProperty).value<QMargins>();
}

}  // namespace norvik
