#pragma once
// Fixed-size top-level windows whose size is given for the whole window rectangle (frame and
// title bar included), as the window designs state it, and which open centred on the screen.
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace norvik {

// The frame a fixed single-frame window has on Windows with default metrics: a 3-pixel frame
// on every side and a 23-pixel caption. Used while the window system reports no frame (no
// window manager, the offscreen platform, or before the window manager has framed the window).
QMargins assumedFrameMargins();

// The client size of a window whose outer size is `outer`, given the frame the window system
// reports; a null `reported` frame means "not known" and the assumed frame stands in.
QSize clientSizeFor(QSize outer, QMargins reported);

// Top left corner of a window of outer size `outer` centred on `screen` (integer halves).
QPoint centredOrigin(QSize outer, const QRect& screen);

// Gives `window` a fixed client size such that its outer size is `outer`, and centres it on
// its screen. The frame is re-measured when the window system first reports it (on X11 that
// happens only after the window manager has framed the window), and the window re-fitted.
void keepOuterSize(QWidget* window, QSize outer);

// The frame `window` is fitted to at the moment (reported or assumed).
QMargins fittedFrameMargins(const QWidget* window);

// Where a window whose outer rectangle is `window` goes so that it no longer hides `row`, a row
// of the list whose rectangle is `list` (all in screen coordinates), on a screen whose free area
// is `screen`. A window that covers nothing of the row stays. Otherwise it moves off the list,
// beside it or above or below it, by the shortest move that keeps it on the screen; where the
// screen is too small for that, just off the row, below it when it fits there or nothing fits.
QPoint placeOffRow(const QRect& window, const QRect& list, const QRect& row, const QRect& screen);

}  // namespace norvik
