#pragma once
// The local clock, the OLE Automation date, the date/time picture formatter and the locale's
// 12/24-hour setting. Tests fix the clock and the setting through the setters.
#include "platform/CodePage.h"

#include <QDateTime>
#include <functional>
#include <optional>

namespace norvik {

// Calendar fields of a local date and time, to the second.
struct DateTimeFields {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    friend bool operator==(const DateTimeFields&, const DateTimeFields&) = default;
};

// The current local time, to the millisecond.
QDateTime currentLocalTime();
// Replaces the clock for tests; an empty function restores the system clock.
void setClockForTest(std::function<QDateTime()> clock);

// OLE Automation date: days since 1899-12-30 00:00, the fraction being the time of day
// (before that day the days count down while the fraction still counts forward).
// Milliseconds are dropped: a date-time value is a local time to the second.
double toOleDate(const QDateTime& local);
// The calendar fields of an OLE date, rounded to the nearest second; nothing when the value
// lies outside the years 100 to 9999 or is not a number.
std::optional<DateTimeFields> oleDateToFields(double oleDate);

// Formats fields with a picture: yyyy year, MM month, dd day, hh hour of a 12-hour clock
// (00 reads 12), HH hour of a 24-hour clock, mm minute, ss second, all with leading zeros;
// every other character is copied unchanged. force24Hour makes hh read like HH.
Text formatPicture(const DateTimeFields& fields, const Text& picture, bool force24Hour);

// The user locale's clock: 1 for a 24-hour clock, 0 for a 12-hour clock.
int systemClockSetting();
// Fixes the setting for tests; nothing restores the locale's own.
void setClockSettingForTest(std::optional<int> setting);

}  // namespace norvik
