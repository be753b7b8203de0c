#pragma once
// The activity log: the log box of MainWindow, one time-stamped line per action.
#include "platform/CodePage.h"

namespace norvik {

// Appends "[" + time of day + "]" + message + CR LF at the end of the log box, whatever the
// user selected or typed there, and scrolls it into view. The append cannot be undone.
void appendLog(const Text& message);

}  // namespace norvik
