#pragma once
// The windows of ours other than MainWindow: our dialogs, the message and input boxes, the file
// dialogs. Each joins this registry when it is built (the shared dialog frame, InputBox and the
// standard boxes do it), so a window added later is known without being listed anywhere. An
// automatic sign-out closes them all as cancelled, and while it waits nothing of ours can open:
// a box asked for answers as cancelled at once, a window shown closes as cancelled.

class QDialog;

namespace norvik {

// Called once by a window of ours as it is built; it leaves the registry when it is destroyed.
void joinOwnWindows(QDialog* window);

// Closes, as if cancelled, every popup menu, every shown window of ours (the newest first) and
// any other modal dialog still open, such as a question a file dialog asks. The handlers that
// opened them resume once the caller has returned to the event loop. Returns how many closed.
int closeOwnWindows();

// True while an automatic sign-out waits for the handlers on the stack to return.
bool signOutPending();
void setSignOutPending(bool pending);

}  // namespace norvik
