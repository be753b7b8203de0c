#pragma once
// Date and time texts: the stamp of every log line and the general formatter behind it.
#include "platform/CodePage.h"

#include <optional>

namespace norvik {

// Formats an OLE date (the current local time when none is given). style 0..3 picks the
// separators (others count as 0); part 1 full date, 2 month and day, 3 full time, 4 hour and
// minute, 5 minute and second, any other value date and time.
Text timeToText(std::optional<double> time, int style, int part);
// 1 for a 24-hour clock, 0 for a 12-hour clock, as the user's locale says.
int localeClockSetting();
// The date half with dateFormat and the time half with timeFormat; a picture shorter than
// 3 bytes yields an empty half; "" when the date cannot be converted.
Text formatDateTime(double time, const Text& dateFormat, const Text& timeFormat, bool force24Hour);

}  // namespace norvik
