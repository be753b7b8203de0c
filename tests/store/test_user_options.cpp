/*
 * Checks how per-user options are read from and written to UserConfig.ini in the temporary program
 * directory. Each test writes a registry of two sections through registryWith, calls
 * readUserOptions or writeUserOptions for the first one, and compares against kDefaults or the
 * expected values. The tables cover range bounds, exact parsing of numbers and 0/1 flags,
 * case-sensitive keys and section names, and that a write changes only the named section and does
 * not create one.
 */
#include "TempProgramDir.h"
#include "store/UserRegistry.h"

#include <QTest>

using namespace norvik;

namespace {

// Default-constructed options; in the tables every out-of-range, unreadable or missing value is
// expected to read back as the matching field here.
const UserOptions kDefaults;

// Builds the registry text: the given lines go after the first section's pwd line, then a second
// section follows with clipboardClearSeconds=7, so a test can check that this value is not picked
// up for the first user. The given lines must end in CRLF or they would run into the next section
// header.
Text registryWith(const Text& aliceLines) {
    return "[alice]\r\npwd=A\r\n" + aliceLines + "[bob]\r\npwd=B\r\nclipboardClearSeconds=7\r\n";
}

}  // namespace

class UserOptionsTest : public QObject {
    Q_OBJECT
private slots:
    void defaultsAreThirtySecondsTenMinutesLockOnResumeOnTrayOff() {
        QCOMPARE(kDefaults.clipboardClearSeconds, 30);
        QCOMPARE(kDefaults.idleSignOutMinutes, 10);
        QCOMPARE(kDefaults.signOutOnScreenLock, true);
        QCOMPARE(kDefaults.resumeAfterSignOut, true);
        QCOMPARE(kDefaults.trayIcon, false);
        QCOMPARE(kDefaults.closeToTray, false);
        QCOMPARE(kDefaults.passwordMaxAgeDays, 365);
        QCOMPARE(kDefaults.historyMax, 10);
        QCOMPARE(kDefaults.binDays, 30);
    }

    // Versions kept per entry (0 to 100) and days in the recycle bin (0 to 3650).
    void historyAndBinLimitsReadBack_data() {
        QTest::addColumn<Text>("lines");
        QTest::addColumn<int>("versions");
        QTest::addColumn<int>("days");
        QTest::newRow("missing") << Text() << 10 << 30;
        QTest::newRow("none kept, bin off") << Text("historyMax=0\r\nbinDays=0\r\n") << 0 << 0;
        QTest::newRow("upper bounds") << Text("historyMax=100\r\nbinDays=3650\r\n") << 100 << 3650;
        // One past each upper bound falls back to the default instead of being clamped to 100 or
        // 3650.
        QTest::newRow("above range") << Text("historyMax=101\r\nbinDays=3651\r\n") << 10 << 30;
        // A negative number or a trailing unit is rejected whole, not parsed as far as it goes.
        QTest::newRow("not numbers") << Text("historyMax=-1\r\nbinDays=30d\r\n") << 10 << 30;
    }
    void historyAndBinLimitsReadBack() {
        QFETCH(Text, lines);
        QFETCH(int, versions);
        QFETCH(int, days);
        test::TempProgramDir dir;
        QVERIFY(test::writeFileBytes(dir.nativeFile("UserConfig.ini"), registryWith(lines)));
        // The missing row reads 10 and 30 even though the second section follows, so only keys
        // inside the first section are read.
        const UserOptions options = readUserOptions("alice");
        QCOMPARE(options.historyMax, versions);
        QCOMPARE(options.binDays, days);
    }

    // Days until the health report calls a password old: 0 to 3650, anything else is the default.
    void passwordAgeReadsBack_data() {
        QTest::addColumn<Text>("lines");
        QTest::addColumn<int>("days");
        QTest::newRow("missing") << Text() << 365;
        QTest::newRow("never") << Text("passwordMaxAgeDays=0\r\n") << 0;
        QTest::newRow("upper bound") << Text("passwordMaxAgeDays=3650\r\n") << 3650;
        // 3651 is one past the bound and reads as 365, not as 3650.
        QTest::newRow("above range") << Text("passwordMaxAgeDays=3651\r\n") << 365;
        QTest::newRow("negative") << Text("passwordMaxAgeDays=-1\r\n") << 365;
        QTest::newRow("not a number") << Text("passwordMaxAgeDays=90d\r\n") << 365;
    }
    void passwordAgeReadsBack() {
        QFETCH(Text, lines);
        QFETCH(int, days);
        test::TempProgramDir dir;
        QVERIFY(test::writeFileBytes(dir.nativeFile("UserConfig.ini"), registryWith(lines)));
        QCOMPARE(readUserOptions("alice").passwordMaxAgeDays, days);
    }

    // The on/off options: "0" or "1" only; anything else is the default.
    void flagsReadBack_data() {
        QTest::addColumn<Text>("lines");
        QTest::addColumn<bool>("resume");
        QTest::addColumn<bool>("tray");
        QTest::addColumn<bool>("toTray");
        QTest::newRow("nothing stored") << Text() << true << false << false;
        QTest::newRow("all flipped") << Text("resumeAfterSignOut=0\r\ntrayIcon=1\r\ncloseToTray=1\r\n") << false << true
                                     << true;
        // Only the digits 0 and 1 count: no, yes and true all leave the defaults true, false,
        // false.
        QTest::newRow("words") << Text("resumeAfterSignOut=no\r\ntrayIcon=yes\r\ncloseToTray=true\r\n") << true << false
                               << false;
        // Two-digit forms such as 00 and 11 are not accepted either.
        QTest::newRow("two digits") << Text("resumeAfterSignOut=00\r\ntrayIcon=11\r\n") << true << false << false;
        // Keys are matched with their exact letter case, so these capitalised keys are ignored.
        QTest::newRow("key case differs") << Text("TrayIcon=1\r\nResumeAfterSignOut=0\r\n") << true << false << false;
    }
    void flagsReadBack() {
        QFETCH(Text, lines);
        QFETCH(bool, resume);
        QFETCH(bool, tray);
        QFETCH(bool, toTray);
        test::TempProgramDir dir;
        QVERIFY(test::writeFileBytes(dir.nativeFile("UserConfig.ini"), registryWith(lines)));

        const UserOptions options = readUserOptions("alice");

        QCOMPARE(options.resumeAfterSignOut, resume);
        QCOMPARE(options.trayIcon, tray);
        QCOMPARE(options.closeToTray, toTray);
    }

    // What a hand-edited or damaged value reads as; every other value keeps its default.
    void valuesReadBack_data() {
        QTest::addColumn<Text>("lines");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("minutes");
        QTest::addColumn<bool>("onLock");
        QTest::newRow("nothing stored") << Text() << 30 << 10 << true;
        QTest::newRow("all set")
            << Text("clipboardClearSeconds=0\r\nidleSignOutMinutes=1440\r\nsignOutOnScreenLock=0\r\n") << 0 << 1440
            << false;
        QTest::newRow("upper bounds") << Text("clipboardClearSeconds=3600\r\nidleSignOutMinutes=0\r\n") << 3600 << 0
                                      << true;
        // Blanks around the key and value are trimmed: " 45 " reads as 45.
        QTest::newRow("blanks around") << Text("clipboardClearSeconds = 45 \r\n") << 45 << 10 << true;
        QTest::newRow("above range") << Text("clipboardClearSeconds=3601\r\nidleSignOutMinutes=1441\r\n") << 30 << 10
                                     << true;
        QTest::newRow("negative") << Text("clipboardClearSeconds=-1\r\nidleSignOutMinutes=-5\r\n") << 30 << 10 << true;
        // 1e3 is not read as 1000 and yes is not a flag; all three stay at their defaults.
        QTest::newRow("not numbers")
            << Text("clipboardClearSeconds=abc\r\nidleSignOutMinutes=1e3\r\nsignOutOnScreenLock=yes\r\n") << 30 << 10
            << true;
        QTest::newRow("empty values")
            << Text("clipboardClearSeconds=\r\nidleSignOutMinutes=\r\nsignOutOnScreenLock=\r\n") << 30 << 10 << true;
        // A number too large for an int reads as the default 10.
        QTest::newRow("huge number") << Text("idleSignOutMinutes=99999999999999999999\r\n") << 30 << 10 << true;
        QTest::newRow("key case differs") << Text("ClipboardClearSeconds=5\r\n") << 30 << 10 << true;
    }
    void valuesReadBack() {
        QFETCH(Text, lines);
        QFETCH(int, seconds);
        QFETCH(int, minutes);
        QFETCH(bool, onLock);
        test::TempProgramDir dir;
        QVERIFY(test::writeFileBytes(dir.nativeFile("UserConfig.ini"), registryWith(lines)));

        const UserOptions options = readUserOptions("alice");

        QCOMPARE(options.clipboardClearSeconds, seconds);
        QCOMPARE(options.idleSignOutMinutes, minutes);
        QCOMPARE(options.signOutOnScreenLock, onLock);
    }

    void noFileNoSectionOrNoNameGiveDefaults() {
        test::TempProgramDir dir;
        // With no registry file at all the defaults come back.
        QCOMPARE(readUserOptions("alice"), kDefaults);
        QVERIFY(test::writeFileBytes(dir.nativeFile("UserConfig.ini"), registryWith(Text())));
        // A name with no section, an empty name, or the first name in another letter case all read
        // as the defaults.
        QCOMPARE(readUserOptions("carol"), kDefaults);
        QCOMPARE(readUserOptions(Text()), kDefaults);
        QCOMPARE(readUserOptions("ALICE"), kDefaults);  // another user's options are never borrowed
    }

    void writtenOptionsReadBackAndLeaveOtherLinesAlone() {
        test::TempProgramDir dir;
        QVERIFY(test::writeFileBytes(dir.nativeFile("UserConfig.ini"), registryWith(Text("idleSignOutMinutes=3\r\n"))));
        // The expected file below shows how these map: clipboard 0, idle 1440, sign out on lock
        // off, resume off, tray on, close to tray on, password age 90, history 3, bin 7.
        const UserOptions chosen{0, 1440, false, false, true, true, 90, 3, 7};

        QVERIFY(writeUserOptions("alice", chosen));

        QCOMPARE(readUserOptions("alice"), chosen);
        // The existing idle line is rewritten in place and the other keys are appended after it in
        // a fixed order inside the first section; the second section stays byte for byte the same.
        QCOMPARE(
            test::readFileBytes(dir.nativeFile("UserConfig.ini")),
            Text("[alice]\r\npwd=A\r\nidleSignOutMinutes=1440\r\nclipboardClearSeconds=0\r\nsignOutOnScreenLock=0\r\n"
                 "resumeAfterSignOut=0\r\ntrayIcon=1\r\ncloseToTray=1\r\npasswordMaxAgeDays=90\r\nhistoryMax=3\r\n"
                 "binDays=7\r\n[bob]\r\npwd=B\r\nclipboardClearSeconds=7\r\n"));
        QCOMPARE(readUserOptions("bob").clipboardClearSeconds, 7);
    }

    void optionsNeverMakeASection() {
        test::TempProgramDir dir;
        // With no registry there is no section to write into, so the write fails and the file
        // stays empty.
        QVERIFY(!writeUserOptions("alice", kDefaults));
        QVERIFY(test::readFileBytes(dir.nativeFile("UserConfig.ini")).isEmpty());
        const Text registry = registryWith(Text());
        QVERIFY(test::writeFileBytes(dir.nativeFile("UserConfig.ini"), registry));
        QVERIFY(!writeUserOptions("carol", kDefaults));
        QVERIFY(!writeUserOptions(Text(), kDefaults));
        // Failed writes for an unknown or empty name leave the file unchanged and add no user.
        QCOMPARE(test::readFileBytes(dir.nativeFile("UserConfig.ini")), registry);
        QCOMPARE(listUserNames(), (QList<Text>{"alice", "bob"}));
    }
};

QTEST_GUILESS_MAIN(UserOptionsTest)
#include "test_user_options.moc"
