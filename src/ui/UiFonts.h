#pragma once
// The fonts of the window designs. They name the Windows faces first; where those are missing
// (Linux) the font system takes the next family, a CJK face, so Chinese texts keep their glyphs.
#include <QFont>

namespace norvik {

// The default GUI face of a Chinese Windows system, 9 pt (12 px at 96 dpi).
QFont guiFont();
// Regular face at a character height of `pixels` (hyperlinks: 12; page titles: 35 bold).
QFont guiFontPixels(int pixels, bool bold = false);

}  // namespace norvik
