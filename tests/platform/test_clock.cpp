/*
 * Checks the conversions between OLE date numbers (days counted from 1899-12-30, with the fraction
 * as the time of day) and date fields. Also checks the picture formatter that turns those fields
 * into text, and the test hooks that replace the clock and the 12/24-hour setting. Each data row
 * is checked by its paired slot, and an empty expected string means the conversion must fail.
 */
#include "platform/Clock.h"

#include <QTest>
#include <cmath>

using namespace norvik;

class ClockTest : public QObject {
    Q_OBJECT
private slots:
    void oleDates_data() {
        QTest::addColumn<double>("ole");
        QTest::addColumn<QString>("expected");  // yyyy-MM-dd HH:mm:ss, or "" for failure
        QTest::newRow("epoch") << 0.0 << QStringLiteral("1899-12-30 00:00:00");
        QTest::newRow("half day") << 0.5 << QStringLiteral("1899-12-30 12:00:00");
        // -1.25 splits into day -1, which is 1899-12-29, and the fraction 0.25, which counts
        // forward from midnight: 0.25 × 24 h = 06:00. The sign does not make the time run
        // backwards.
        QTest::newRow("negative counts days down, time up") << -1.25 << QStringLiteral("1899-12-29 06:00:00");
        QTest::newRow("small negative stays on epoch day") << -0.25 << QStringLiteral("1899-12-30 06:00:00");
        QTest::newRow("2024-01-05 14:05:09")
            << (45296.0 + (14 * 3600 + 5 * 60 + 9) / 86400.0) << QStringLiteral("2024-01-05 14:05:09");
        // 86399.7 s rounds to 86400 s, which carries into the next day instead of staying on
        // 23:59.
        QTest::newRow("rounds to the next day")
            << (45296.0 + 86399.7 / 86400.0) << QStringLiteral("2024-01-06 00:00:00");
        QTest::newRow("first day") << -657434.0 << QStringLiteral("0100-01-01 00:00:00");
        QTest::newRow("last second") << (2958465.0 + 86399.0 / 86400.0) << QStringLiteral("9999-12-31 23:59:59");
        // The first-day and last-second rows are the edges of the range: one day before year 100
        // or one day after the last day of 9999 gives no fields.
        QTest::newRow("before year 100") << -657435.0 << QString();
        QTest::newRow("after year 9999") << 2958466.0 << QString();
        QTest::newRow("not a number") << std::nan("") << QString();
        QTest::newRow("infinity") << HUGE_VAL << QString();
    }
    void oleDates() {
        QFETCH(double, ole);
        QFETCH(QString, expected);
        const auto f = oleDateToFields(ole);
        if (expected.isEmpty()) {
            QVERIFY(!f);
            return;
        }
        QVERIFY(f);
        QCOMPARE(QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", f->year, f->month, f->day, f->hour, f->minute,
                                   f->second),
                 expected);
    }

    void toOleDateRoundTrips() {
        const QDateTime t(QDate(2024, 1, 5), QTime(14, 5, 9));
        const auto f = oleDateToFields(toOleDate(t));
        QVERIFY(f);
        QCOMPARE(*f, (DateTimeFields{2024, 1, 5, 14, 5, 9}));
        // 1899-12-29 06:00 is 0.75 day before the epoch, yet it encodes as -1.25, the same split
        // the negative rows of oleDates read back.
        const QDateTime before(QDate(1899, 12, 29), QTime(6, 0));
        QCOMPARE(toOleDate(before), -1.25);
    }

    void pictures_data() {
        QTest::addColumn<int>("hour");
        QTest::addColumn<QByteArray>("picture");
        QTest::addColumn<bool>("force24");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("all tokens") << 14 << QByteArray("yyyy-MM-dd HH:mm:ss") << false
                                    << QByteArray("2024-01-05 14:05:09");
        QTest::newRow("12-hour afternoon") << 14 << QByteArray("hh") << false << QByteArray("02");
        // In 12-hour mode hour 0 and hour 12 both read 12 and hour 14 reads 02; force24 makes hh
        // print the 24-hour value, so hour 0 gives 00.
        QTest::newRow("12-hour midnight reads 12") << 0 << QByteArray("hh:mm") << false << QByteArray("12:05");
        QTest::newRow("12-hour noon reads 12") << 12 << QByteArray("hh") << false << QByteArray("12");
        QTest::newRow("forced 24-hour") << 0 << QByteArray("hh") << true << QByteArray("00");
        // Only whole tokens are replaced: brackets, spaces and a two-letter yy pass through as
        // they are.
        QTest::newRow("other bytes copied") << 9 << QByteArray("[HH] x yy") << false << QByteArray("[09] x yy");
        QTest::newRow("chinese separators") << 14 << "HH时mm分ss秒"_t << false << "14时05分09秒"_t;
    }
    void pictures() {
        QFETCH(int, hour);
        QFETCH(QByteArray, picture);
        QFETCH(bool, force24);
        QFETCH(QByteArray, expected);
        QCOMPARE(formatPicture(DateTimeFields{2024, 1, 5, hour, 5, 9}, picture, force24), expected);
    }

    void doubleByteTrailBytesAreNotTokens() {
        // 0x81 0x79 is one character whose second byte is the letter 'y'.
        const Text picture = QByteArray::fromHex("8179") + "yyyy";
        // The two-byte character is kept as it is, and only the four y that follow it become the
        // year.
        QCOMPARE(formatPicture(DateTimeFields{2024, 1, 5, 0, 0, 0}, picture, false),
                 QByteArray::fromHex("8179") + "2024");
    }

    void clockAndSettingAreInjectable() {
        // The fixed time lies in a past year and has milliseconds, so the real clock cannot equal
        // it once the hook is cleared.
        const QDateTime fixed(QDate(2023, 11, 15), QTime(6, 13, 20, 7));
        setClockForTest([fixed] { return fixed; });
        QCOMPARE(currentLocalTime(), fixed);
        setClockForTest({});
        QVERIFY(currentLocalTime() != fixed);

        setClockSettingForTest(0);
        QCOMPARE(systemClockSetting(), 0);
        setClockSettingForTest(1);
        QCOMPARE(systemClockSetting(), 1);
        // nullopt gives the system's own setting back, which is only known to be 0 or 1.
        setClockSettingForTest(std::nullopt);
        QVERIFY(systemClockSetting() == 0 || systemClockSetting() == 1);
    }
};

QTEST_GUILESS_MAIN(ClockTest)
#include "test_clock.moc"
