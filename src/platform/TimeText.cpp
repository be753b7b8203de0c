/*
 * Builds date and time texts. timeToText picks separator pictures from kStyles by style and part,
 * adapts the time picture to the locale's clock and hands both to formatDateTime. formatDateTime
 * converts the OLE date to fields once and formats each half on its own.
 */
#include "platform/TimeText.h"

#include "platform/Clock.h"

namespace norvik {

namespace {
struct StylePictures {
    const char* fullDate;
    const char* monthDay;
    const char* fullTime;
    const char* hourMinute;
    const char* minuteSecond;
};

const StylePictures kStyles[4] = {
    {"yyyy年MM月dd日 ", "MM月dd日", "hh时mm分ss秒", "hh时mm分", "mm分ss秒"},
    {"yyyy-MM-dd ", "MM-dd", "hh:mm:ss", "hh:mm", "mm:ss"},
    {"yyyy/MM/dd ", "MM/dd", "hh/mm/ss", "hh/mm", "mm/ss"},
    {"yyyyMMdd", "MMdd", "hhmmss", "hhmm", "mmss"},
};

// The formatting service writes into 50 bytes, terminator included; a longer half fails.
constexpr qsizetype kHalfBuffer = 50;
}  // namespace

int localeClockSetting() {
    return systemClockSetting();
}

Text formatDateTime(double time, const Text& dateFormat, const Text& timeFormat, bool force24Hour) {
    const auto fields = oleDateToFields(time);
    if (!fields)
        return Text();
    Text dateText;
    if (dateFormat.size() >= 3) {
        dateText = formatPicture(*fields, dateFormat, false);
        // A half too long for the formatting service's buffer is dropped, not cut short, so the
        // other half still appears.
        if (dateText.size() >= kHalfBuffer)
            dateText.clear();
    }
    Text timeText;
    if (timeFormat.size() >= 3) {
        timeText = formatPicture(*fields, timeFormat, force24Hour);
        if (timeText.size() >= kHalfBuffer)
            timeText.clear();
    }
    return dateText + timeText;
}

Text timeToText(std::optional<double> time, int style, int part) {
    const double t = time ? *time : toOleDate(currentLocalTime());
    if (style < 0 || style > 3)
        style = 0;
    const StylePictures& s = kStyles[style];
    Text dateFormat = textFromUtf8(s.fullDate);
    if (part == 3 || part == 4 || part == 5)
        dateFormat.clear();
    Text timeFormat = textFromUtf8(s.fullTime);
    if (part == 1 || part == 2)
        timeFormat.clear();
    // For part 1 the full date picture loses its trailing space, where it has one. That space only
    // sets the date apart from a following time.
    if (part == 1)
        dateFormat = dateFormat.trimmed();
    if (part == 2)
        dateFormat = textFromUtf8(s.monthDay);
    if (part == 4)
        timeFormat = textFromUtf8(s.hourMinute);
    if (part == 5)
        timeFormat = textFromUtf8(s.minuteSecond);
    // On a 24-hour locale each hh in the time picture becomes HH. No date picture holds hh, so
    // only the time half changes.
    if (localeClockSetting() == 1)
        timeFormat.replace("hh", "HH");
    return formatDateTime(t, dateFormat, timeFormat, false);
}

}  // namespace norvik
