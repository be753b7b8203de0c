/*
 * Makes the interface fonts: one family list tried in order, used at 9 points by guiFont and at a
 * given pixel size, optionally bold, by guiFontPixels.
 */
#include "ui/UiFonts.h"

#include <QStringList>

namespace norvik {

namespace {
QStringList designFamilies() {
    return {QString::fromUtf8("宋体"),          QStringLiteral("SimSun"),       QStringLiteral("NSimSun"),
            QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans SC"), QStringLiteral("WenQuanYi Micro Hei")};
}
}  // namespace

QFont guiFont() {
    QFont font;
    font.setFamilies(designFamilies());
    font.setPointSize(9);
    return font;
}

QFont guiFontPixels(int pixels, bool bold) {
    QFont font;
    font.setFamilies(designFamilies());
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

}  // namespace norvik
