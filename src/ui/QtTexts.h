#pragma once
// Qt's own texts in Chinese: the buttons of the standard boxes, the file dialog and its questions,
// the text boxes' context menus. They come from Qt's own translation (Debian qt6-translations-l10n);
// without it they stay English, and the program runs as before.
class QCoreApplication;

namespace norvik {

// Installs Qt's zh_CN translation into application; false when it is not there.
bool installQtChineseTexts(QCoreApplication& application);

}  // namespace norvik
