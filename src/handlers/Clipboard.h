#pragma once
// Secrets on the system clipboard: marked so that clipboard managers and the Windows clipboard
// history skip them, and taken off again after the signed-in user's wait, at sign-out and at
// exit, but only while the clipboard still holds exactly what Norvik put there.
#include "platform/CodePage.h"

class QMimeData;

namespace norvik {

// Puts text on the clipboard with the hint formats and (re)starts the wait before it is cleared
// (the signed-in user's option; 0 seconds: never by time). No message and no log line.
void copySecret(const Text& text);
// Clears the clipboard now if it still holds the last secret copied; otherwise leaves it alone.
void clearSecretFromClipboard();

// The clipboard content for text: the plain text plus "x-kde-passwordManagerHint" = "secret",
// and with windowsFormats also ExcludeClipboardContentFromMonitorProcessing,
// CanIncludeInClipboardHistory = 0 and CanUploadToCloudClipboard = 0 (each a DWORD).
// copySecret asks for the Windows formats on Windows only.
QMimeData* secretMimeData(const Text& text, bool windowsFormats);
// The MIME type under which Qt places a Windows clipboard format of that name.
QString windowsClipboardFormat(const char* name);

}  // namespace norvik
