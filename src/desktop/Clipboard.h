#pragma once
// Secrets on the system clipboard: marked so that clipboard managers and the Windows clipboard
// history skip them, and taken off again after the signed-in user's wait, at sign-out and at
// exit, but only while the clipboard still holds exactly what Norvik put there.
//
// The desktop engine reports what happens as signals and its refusals as enums (SingleInstance);
// it has no outcome texts of its own, since nothing of it is shown as a message.
#include "platform/CodePage.h"

class QMimeData;

namespace norvik {

// Puts text on the clipboard with the hint formats and (re)starts the wait before it is cleared
// (see setClipboardClearSeconds). No message and no log line.
void copySecret(const Text& text);
// The wait before a secret copied from now on is cleared, in seconds (0: never by time). Until
// someone sets it, and after the signed-in user's session, the default of the user's options.
void setClipboardClearSeconds(int seconds);
// Clears the clipboard now if it still holds the last secret copied; otherwise leaves it alone.
// Also takes Norvik's own primary selection off (see below). Runs at the end of the wait and at
// exit by itself; the program also runs it at sign-out.
void clearSecretFromClipboard();

// The X11 primary selection receives whatever is selected in a box, with no copy asked for and
// no hint, and no widget property stops it. Where there is one: clearOwnSelection() empties it
// while Norvik owns it; clearOwnSelectionHolding(text) only while it holds exactly that text.
// Another program's selection is never touched.
void clearOwnSelection();
void clearOwnSelectionHolding(const QString& text);

// The clipboard content for text: the plain text plus "x-kde-passwordManagerHint" = "secret",
// and with windowsFormats also ExcludeClipboardContentFromMonitorProcessing,
// CanIncludeInClipboardHistory = 0 and CanUploadToCloudClipboard = 0 (each a DWORD).
// copySecret asks for the Windows formats on Windows only.
QMimeData* secretMimeData(const Text& text, bool windowsFormats);
// The MIME type under which Qt places a Windows clipboard format of that name.
QString windowsClipboardFormat(const char* name);

}  // namespace norvik
