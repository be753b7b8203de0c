/*
 * Checks timeToText, which turns an OLE date number into text in a chosen style and part, and
 * formatDateTime, which joins a date picture and a time picture. The 12- or 24-hour clock setting
 * and the clock that gives 'now' are both replaced through test hooks. cleanup clears the setting
 * after each test. The style table covers each style with the parts, out-of-range style and part
 * values, the midnight hour in both clocks, and a number too large to convert.
 */
#include "platform/TimeText.h"
#include "platform/Clock.h"

#include <QTest>

using namespace norvik;

namespace {
// 2024-01-05 14:05:09 as an OLE date.
const double kAfternoon = 45296.0 + (14 * 3600 + 5 * 60 + 9) / 86400.0;
// 2024-01-05 00:07:03.
const double kAfterMidnight = 45296.0 + (7 * 60 + 3) / 86400.0;
}  // namespace

class TimeTextTest : public QObject {
    Q_OBJECT
private slots:
    // Qt runs this after every test function and every data row, so one row's clock setting never
    // reaches the next.
    void cleanup() { setClockSettingForTest(std::nullopt); }

    void styles_data() {
        QTest::addColumn<double>("time");
        QTest::addColumn<int>("style");
        QTest::addColumn<int>("part");
        QTest::addColumn<int>("clock");  // 1: 24-hour, 0: 12-hour
        QTest::addColumn<QByteArray>("expected");
        // Most rows use the afternoon time, whose fraction is (14*3600+5*60+9)/86400 =
        // 50709/86400, about 0.5869 of a day.
        const double t = kAfternoon;
        // In the 12-hour clock hour 14 is written 02, with no morning or afternoon marker.
        QTest::newRow("0/0 24h") << t << 0 << 0 << 1 << "2024年01月05日 14时05分09秒"_t;
        QTest::newRow("0/0 12h") << t << 0 << 0 << 0 << "2024年01月05日 02时05分09秒"_t;
        // Part 1 is the date alone, 2 month and day, 3 the full time, 4 hour and minute, 5 minute
        // and second.
        QTest::newRow("0/1 date trimmed") << t << 0 << 1 << 1 << "2024年01月05日"_t;
        QTest::newRow("0/2 month day") << t << 0 << 2 << 1 << "01月05日"_t;
        QTest::newRow("0/3 full time") << t << 0 << 3 << 1 << "14时05分09秒"_t;
        QTest::newRow("0/4 hour minute") << t << 0 << 4 << 1 << "14时05分"_t;
        QTest::newRow("0/5 minute second") << t << 0 << 5 << 1 << "05分09秒"_t;
        // Style 1 puts '-' in the date and ':' in the time, while style 2 puts '/' in both.
        QTest::newRow("1/0") << t << 1 << 0 << 1 << QByteArray("2024-01-05 14:05:09");
        QTest::newRow("1/1") << t << 1 << 1 << 1 << QByteArray("2024-01-05");
        QTest::newRow("1/2") << t << 1 << 2 << 1 << QByteArray("01-05");
        QTest::newRow("1/3 12h") << t << 1 << 3 << 0 << QByteArray("02:05:09");
        QTest::newRow("1/4") << t << 1 << 4 << 1 << QByteArray("14:05");
        QTest::newRow("1/5") << t << 1 << 5 << 1 << QByteArray("05:09");
        QTest::newRow("2/0") << t << 2 << 0 << 1 << QByteArray("2024/01/05 14/05/09");
        QTest::newRow("2/2") << t << 2 << 2 << 1 << QByteArray("01/05");
        QTest::newRow("2/4") << t << 2 << 4 << 1 << QByteArray("14/05");
        QTest::newRow("2/5") << t << 2 << 5 << 1 << QByteArray("05/09");
        // Style 3 has no separators at all, not even between the date and the time.
        QTest::newRow("3/0 runs together") << t << 3 << 0 << 1 << QByteArray("20240105140509");
        QTest::newRow("3/1") << t << 3 << 1 << 1 << QByteArray("20240105");
        QTest::newRow("3/2") << t << 3 << 2 << 1 << QByteArray("0105");
        QTest::newRow("3/4 12h") << t << 3 << 4 << 0 << QByteArray("0205");
        QTest::newRow("3/5") << t << 3 << 5 << 1 << QByteArray("0509");
        // An out-of-range style falls back to style 0, while the part still applies.
        QTest::newRow("style -1 is 0") << t << -1 << 3 << 1 << "14时05分09秒"_t;
        QTest::newRow("style 4 is 0") << t << 4 << 1 << 1 << "2024年01月05日"_t;
        // A part outside 0 to 5 gives the full date and time, as part 0 does.
        QTest::newRow("part 6 is date and time") << t << 1 << 6 << 1 << QByteArray("2024-01-05 14:05:09");
        QTest::newRow("part -3 is date and time") << t << 1 << -3 << 1 << QByteArray("2024-01-05 14:05:09");
        // At 00:07 the 12-hour clock shows hour 12 where the 24-hour clock shows 00.
        QTest::newRow("12h after midnight reads 12") << kAfterMidnight << 1 << 3 << 0 << QByteArray("12:07:03");
        QTest::newRow("24h after midnight reads 00") << kAfterMidnight << 1 << 3 << 1 << QByteArray("00:07:03");
        // 1e9 days is past any date the conversion handles, so the text comes back empty.
        QTest::newRow("failed conversion") << 1e9 << 0 << 0 << 1 << QByteArray();
    }
    void styles() {
        QFETCH(double, time);
        QFETCH(int, style);
        QFETCH(int, part);
        QFETCH(int, clock);
        QFETCH(QByteArray, expected);
        setClockSettingForTest(clock);
        // The hook must have taken effect before the formatting depends on it.
        QCOMPARE(localeClockSetting(), clock);
        QCOMPARE(timeToText(time, style, part), expected);
    }

    void formatDateTimeSkipsShortPictures() {
        // Two-character pictures such as yy and ss are dropped and only the other part is written.
        // An empty picture is dropped too.
        QCOMPARE(formatDateTime(kAfternoon, "yy", "HH:mm", false), QByteArray("14:05"));
        QCOMPARE(formatDateTime(kAfternoon, "yyyy", "ss", false), QByteArray("2024"));
        // The last argument picks the clock for hh: true gives 14 and false gives 02.
        QCOMPARE(formatDateTime(kAfternoon, "", "hh:mm", true), QByteArray("14:05"));
        QCOMPARE(formatDateTime(kAfternoon, "", "hh:mm", false), QByteArray("02:05"));
    }

    void noTimeMeansNow() {
        // The fixed time carries 999 ms, which the text drops instead of rounding up to 09:03:08.
        setClockForTest([] { return QDateTime(QDate(2024, 1, 5), QTime(9, 3, 7, 999)); });
        setClockSettingForTest(1);
        // With std::nullopt for the time, the current time comes from the clock hook.
        QCOMPARE(timeToText(std::nullopt, 1, 0), QByteArray("2024-01-05 09:03:07"));
        // The clock hook is cleared here because cleanup only resets the clock setting.
        setClockForTest({});
    }
};

QTEST_GUILESS_MAIN(TimeTextTest)
#include "test_time_text.moc"
