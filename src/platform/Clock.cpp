/*
 * Keeps the clock, OLE date conversion, picture formatting and the 12/24-hour setting together.
 * currentLocalTime and systemClockSetting each check a test override first and fall back to the
 * system only when it is unset. oleDateToFields refuses values outside the supported years.
 * formatPicture walks the picture once, replacing tokens and copying everything else whole, one
 * GB18030 character at a time.
 */
#include "platform/Clock.h"

#include <QLocale>
#include <cmath>

#ifdef _WIN32
#include <windows.h>
#endif

namespace norvik {

namespace {
// A function-local static, built on first use; an empty function is what currentLocalTime treats
// as "no override".
std::function<QDateTime()>& clockOverride() {
    static std::function<QDateTime()> clock;
    return clock;
}
std::optional<int>& clockSettingOverride() {
    static std::optional<int> setting;
    return setting;
}
const QDate kOleEpoch(1899, 12, 30);
constexpr double kOleMin = -657434.0;  // 0100-01-01
constexpr double kOleMax = 2958466.0;  // 10000-01-01, exclusive
constexpr qint64 kSecondsPerHour = 3600;
constexpr qint64 kSecondsPerDay = 24 * kSecondsPerHour;

Text twoDigits(int value) {
    Text t = Text::number(value);
    return t.size() < 2 ? '0' + t : t;
}

// Width of the character that starts at position i of a GB18030 text.
qsizetype characterWidth(const Text& text, qsizetype i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // Bytes below 0x81 stand alone. A lead byte that is the last byte of the text also counts as
    // one byte, so a cut-short character is copied as it is.
    if (lead < 0x81 || i + 1 >= text.size())
        return 1;
    const auto second = static_cast<unsigned char>(text[i + 1]);
    // A digit second byte marks a four-byte character, but only when all four bytes are present;
    // otherwise two.
    if (second >= 0x30 && second <= 0x39 && i + 3 < text.size())
        return 4;
    return 2;
}
}  // namespace

QDateTime currentLocalTime() {
    if (clockOverride())
        return clockOverride()();
    return QDateTime::currentDateTime();
}

void setClockForTest(std::function<QDateTime()> clock) {
    clockOverride() = std::move(clock);
}

double toOleDate(const QDateTime& local) {
    const qint64 days = kOleEpoch.daysTo(local.date());
    const QTime t = local.time();
    // Whole seconds, as the system's conversion of a local time ignores the milliseconds.
    const qint64 seconds = t.hour() * kSecondsPerHour + t.minute() * 60 + t.second();
    const double fraction = static_cast<double>(seconds) / static_cast<double>(kSecondsPerDay);
    // Before the epoch the whole days count down while the time still adds on. Example: 1899-12-29
    // 06:00 gives days -1 and fraction 0.25, and so -1.25.
    return days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
}

std::optional<DateTimeFields> oleDateToFields(double oleDate) {
    // Written as a negated range test so that NaN, which fails every comparison, is refused too.
    if (!(oleDate >= kOleMin && oleDate < kOleMax))
        return std::nullopt;
    double wholeDays = std::trunc(oleDate);
    double fraction = std::fabs(oleDate - wholeDays);
    // A negative value whose whole part is zero still lies on the epoch day.
    auto seconds = static_cast<qint64>(std::llround(fraction * static_cast<double>(kSecondsPerDay)));
    qint64 days = static_cast<qint64>(wholeDays);
    // Rounding can reach a full day: 0.999995 days gives 86399.568 seconds, which rounds to 86400,
    // so the result becomes 00:00:00 of the next day.
    if (seconds >= kSecondsPerDay) {
        seconds -= kSecondsPerDay;
        ++days;
    }
    const QDate date = kOleEpoch.addDays(days);
    if (!date.isValid() || date.year() < 100 || date.year() > 9999)
        return std::nullopt;
    DateTimeFields f;
    f.year = date.year();
    f.month = date.month();
    f.day = date.day();
    f.hour = static_cast<int>(seconds / kSecondsPerHour);
    f.minute = static_cast<int>(seconds / 60 % 60);
    f.second = static_cast<int>(seconds % 60);
    return f;
}

Text formatPicture(const DateTimeFields& fields, const Text& picture, bool force24Hour) {
    Text out;
    qsizetype i = 0;
    // Matching is case-sensitive and tried in the order below, so "MM" is the month and "mm" the
    // minute.
    const auto at = [&](const char* token) { return picture.mid(i).startsWith(token); };
    while (i < picture.size()) {
        if (at("yyyy")) {
            Text year = Text::number(fields.year);
            while (year.size() < 4)
                year.prepend('0');
            out += year;
            i += 4;
        } else if (at("MM")) {
            out += twoDigits(fields.month);
            i += 2;
        } else if (at("dd")) {
            out += twoDigits(fields.day);
            i += 2;
        } else if (at("HH") || (force24Hour && at("hh"))) {
            out += twoDigits(fields.hour);
            i += 2;
        } else if (at("hh")) {
            // Example: hour 0 reads 12 and hour 13 reads 01.
            const int h12 = fields.hour % 12;
            out += twoDigits(h12 == 0 ? 12 : h12);
            i += 2;
        } else if (at("mm")) {
            out += twoDigits(fields.minute);
            i += 2;
        } else if (at("ss")) {
            out += twoDigits(fields.second);
            i += 2;
        } else {
            // A whole character is copied, so a trail byte that happens to equal an ASCII letter
            // such as 'd' or 'm' is never read as a token.
            const qsizetype w = characterWidth(picture, i);
            out += picture.mid(i, w);
            i += w;
        }
    }
    return out;
}

int systemClockSetting() {
    if (clockSettingOverride())
        return *clockSettingOverride();
#ifdef _WIN32
    char buffer[4] = {};
    // A failed call counts as a 12-hour clock, and so does any value other than 1.
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_ITIME, buffer, sizeof buffer) == 0)
        return 0;
    return std::atoi(buffer) == 1 ? 1 : 0;
#else
    // Qt's time formats mark a 12-hour clock with an AM/PM field ("AP", "ap", "A" or "a").
    const QString format = QLocale::system().timeFormat(QLocale::LongFormat);
    return format.contains(QLatin1Char('a'), Qt::CaseInsensitive) ? 0 : 1;
#endif
}

void setClockSettingForTest(std::optional<int> setting) {
    clockSettingOverride() = setting;
}

}  // namespace norvik
