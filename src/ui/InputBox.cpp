/*
 * Builds a fixed-size, application-modal prompt dialog whose controls are all placed in dialog
 * units. dialogUnitsOf measures the dialog's font, and DialogUnits::toPixels scales each rectangle
 * by baseX/4 across and baseY/8 down. The dialog then centres itself on the primary screen by its
 * outer size. Callers read the entry with text(), may mask it with setMasked, and empty it with
 * clearText once they have taken it.
 */
#include "ui/InputBox.h"

#include "handlers/OwnWindows.h"
#include "ui/DesignControls.h"
#include "ui/UiFonts.h"
#include "ui/WindowFrame.h"

#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace norvik {

namespace {

// MulDiv(value, numerator, denominator) for non-negative values: rounded to the nearest.
int mulDiv(int value, int numerator, int denominator) {
    // Adding the denominator before dividing by twice the denominator adds one half, so the result
    // rounds to nearest. Example: mulDiv(7, 13, 4) = (182 + 4) / 8 = 23, where 7 * 13 / 4 = 22.75.
    return (value * numerator * 2 + denominator) / (denominator * 2);
}

}  // namespace

QRect DialogUnits::toPixels(int x, int y, int width, int height) const {
    // Horizontal values use quarters of baseX and vertical values use eighths of baseY. Example
    // with baseX 6: a width of 238 becomes (2856 + 4) / 8 = 357 pixels.
    return QRect(mulDiv(x, baseX, 4), mulDiv(y, baseY, 8), mulDiv(width, baseX, 4), mulDiv(height, baseY, 8));
}

QSize DialogUnits::toPixels(int width, int height) const {
    return QSize(mulDiv(width, baseX, 4), mulDiv(height, baseY, 8));
}

DialogUnits dialogUnitsOf(const QFont& font) {
    // As Windows derives them: the width of the 52 Latin letters over 26, halved and rounded
    // up, and the height of a character cell.
    const QFontMetrics metrics(font);
    const int letters =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Example: if the 52 letters advance 338 pixels, then 338 / 26 = 13, and (13 + 1) / 2 gives a
    // baseX of 7.
    return DialogUnits{(letters / 26 + 1) / 2, metrics.height()};
}

InputBox::InputBox(const QString& prompt, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("InputBox"));
    setWindowTitle(QString::fromUtf8("请输入："));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setWindowModality(Qt::ApplicationModal);
    setFont(guiFont());
    // Must come after setFont, because every geometry below is scaled by these units.
    units_ = dialogUnitsOf(font());

    auto* promptArea = new QFrame(this);
    promptArea->setObjectName(QStringLiteral("promptArea"));
    promptArea->setFrameStyle(QFrame::Box | QFrame::Sunken);
    promptArea->setGeometry(units_.toPixels(7, 7, 238, 35));
    auto* promptText = new QLabel(prompt, this);
    promptText->setObjectName(QStringLiteral("prompt"));
    promptText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    promptText->setWordWrap(true);
    promptText->setGeometry(units_.toPixels(12, 11, 229, 27));

    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("field"));
    field_->setGeometry(units_.toPixels(7, 45, 238, 12));
    liftLengthLimit(field_);

    auto* confirm = new QPushButton(QString::fromUtf8("确认输入(&O)"), this);
    confirm->setObjectName(QStringLiteral("confirm"));
    confirm->setGeometry(units_.toPixels(63, 66, 55, 19));
    // Enter presses confirm. Cancel is kept from becoming the default even while it has the focus,
    // so Enter never cancels.
    confirm->setDefault(true);
    auto* cancel = new QPushButton(QString::fromUtf8("取消(&C)"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setGeometry(units_.toPixels(134, 66, 55, 19));
    cancel->setAutoDefault(false);
    connect(confirm, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // The fixed size is the client area. The assumed frame margins are added only to work out the
    // outer size used for centring.
    const QSize client = units_.toPixels(252, 92);
    setFixedSize(client);
    const QMargins frame = assumedFrameMargins();
    const QSize outer(client.width() + frame.left() + frame.right(), client.height() + frame.top() + frame.bottom());
    // With no primary screen, the dialog keeps its default position.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(centredOrigin(outer, screen->geometry()));
    field_->setFocus();
    joinOwnWindows(this);
}

QString InputBox::text() const {
    return field_->text();
}

void InputBox::setMasked() {
    field_->setEchoMode(QLineEdit::Password);
}

void InputBox::clearText() {
    field_->setText(QString());  // clear() would leave the text to Ctrl+Z
}

}  // namespace norvik
