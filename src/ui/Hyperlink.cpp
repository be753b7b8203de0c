/*
 * Styles a QLabel as a link (12-pixel underlined GUI font, pure blue text, pointing-hand cursor)
 * and turns a left-button press into the leftPressed signal. Presses with other buttons get
 * QLabel's usual handling.
 */
#include "ui/Hyperlink.h"

#include "ui/UiFonts.h"

#include <QMouseEvent>

namespace norvik {

Hyperlink::Hyperlink(const QString& text, QWidget* parent) : QLabel(text, parent) {
    QFont font = guiFontPixels(12);
    font.setUnderline(true);
    setFont(font);
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, QColor(0, 0, 255));
    setPalette(colours);
    setCursor(Qt::PointingHandCursor);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void Hyperlink::mousePressEvent(QMouseEvent* event) {
    // The press, not the release, acts.
    if (event->button() == Qt::LeftButton) {
        // Accepted, so the press is not passed on to the parent widget.
        event->accept();
        emit leftPressed();
        return;
    }
    QLabel::mousePressEvent(event);
}

}  // namespace norvik
