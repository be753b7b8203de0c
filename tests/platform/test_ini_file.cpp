/*
 * Exercises IniFile, a reader and writer of a sectioned key=value file, against real files in a
 * temporary program folder. Each test makes an IniFile on a path and calls readValue,
 * sectionNames, writeValue or writeValues. It then checks both the results and the exact bytes on
 * disk through the test helpers. Reads of a missing file create nothing, and writes keep untouched
 * lines and their order and end every line in CRLF. Names match case-sensitively, and a failed
 * write leaves the old bytes with no stray file. Tests that change process-wide state (file-size
 * limit, SIGXFSZ handler, fault hook) put it back before the checks that could end the test early.
 */
#include "TempProgramDir.h"
#include "platform/FileSystem.h"
#include "platform/IniFile.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <QTest>

using namespace norvik;

class IniFileTest : public QObject {
    Q_OBJECT
private slots:
    void missingFileReadsEmpty() {
        test::TempProgramDir dir;
        IniFile ini(dir.file("UserConfig.ini"));
        QVERIFY(ini.sectionNames().isEmpty());
        // readValue gives an optional-like result, and a missing file gives an empty one rather
        // than an error.
        QVERIFY(!ini.readValue("alice", "pwd"));
        QVERIFY(!QFileInfo::exists(dir.nativeFile("UserConfig.ini")));  // reading creates nothing
    }

    void sectionsInFileOrderAndNewSectionAtEnd() {
        test::TempProgramDir dir;
        IniFile ini(dir.file("UserConfig.ini"));
        QVERIFY(ini.writeValue("zoe", "pwd", "1"));
        QVERIFY(ini.writeValue("adam", "pwd", "2"));
        QVERIFY(ini.writeValue("mia", "pwd", "3"));
        // New sections are appended in write order, not sorted: zoe stays first although adam
        // sorts before it.
        QCOMPARE(ini.sectionNames(), (QList<Text>{"zoe", "adam", "mia"}));
        // Headers and keys alike end in CRLF, and a new section follows the previous one with no
        // blank line between.
        QCOMPARE(test::readFileBytes(dir.nativeFile("UserConfig.ini")),
                 Text("[zoe]\r\npwd=1\r\n[adam]\r\npwd=2\r\n[mia]\r\npwd=3\r\n"));
    }

    void valueReplacedInPlaceOtherLinesUntouched() {
        test::TempProgramDir dir;
        const QString path = dir.nativeFile("UserConfig.ini");
        // The file mixes a comment, blanks around '=' and a blank line between sections, so any
        // byte a write should not touch would show up changed.
        QVERIFY(test::writeFileBytes(
            path, "; kept comment\r\n[a]\r\nother = x\r\npwd=old\r\nmore=y\r\n\r\n[b]\r\npwd=b1\r\n"));
        IniFile ini(dir.file("UserConfig.ini"));
        // Only the value changes: pwd=old becomes pwd=new, and every other line, the blank one
        // included, stays byte for byte.
        QVERIFY(ini.writeValue("a", "pwd", "new"));
        QCOMPARE(test::readFileBytes(path),
                 Text("; kept comment\r\n[a]\r\nother = x\r\npwd=new\r\nmore=y\r\n\r\n[b]\r\npwd=b1\r\n"));
        // A key new to section b goes after b's last line, which here is also the end of the file.
        QVERIFY(ini.writeValue("b", "extra", "e"));
        QCOMPARE(test::readFileBytes(path),
                 Text("; kept comment\r\n[a]\r\nother = x\r\npwd=new\r\nmore=y\r\n\r\n[b]\r\npwd=b1\r\nextra=e\r\n"));
        // The line "other = x" reads back as "x", so blanks around the name and the value are
        // dropped when reading.
        QCOMPARE(*ini.readValue("a", "other"), Text("x"));
    }

    void keyAddedAfterLastLineOfItsSection() {
        test::TempProgramDir dir;
        const QString path = dir.nativeFile("UserConfig.ini");
        QVERIFY(test::writeFileBytes(path, "[a]\nk=1\n\n[b]\nk=2\n"));  // LF-only file from elsewhere
        IniFile ini(dir.file("UserConfig.ini"));
        // The whole file is rewritten with CRLF endings, and the new key goes after k=1 but before
        // the blank line, which still separates a from b.
        QVERIFY(ini.writeValue("a", "pwd", "p"));
        QCOMPARE(test::readFileBytes(path), Text("[a]\r\nk=1\r\npwd=p\r\n\r\n[b]\r\nk=2\r\n"));
    }

    void namesMatchExactly() {
        test::TempProgramDir dir;
        IniFile ini(dir.file("UserConfig.ini"));
        QVERIFY(ini.writeValue("Alice", "pwd", "upper"));
        // A name that differs only in letter case makes a second section instead of replacing the
        // first.
        QVERIFY(ini.writeValue("alice", "pwd", "lower"));
        QCOMPARE(ini.sectionNames(), (QList<Text>{"Alice", "alice"}));
        QCOMPARE(*ini.readValue("Alice", "pwd"), Text("upper"));
        QCOMPARE(*ini.readValue("alice", "pwd"), Text("lower"));
        // Neither the section name nor the key is matched without regard to case.
        QVERIFY(!ini.readValue("ALICE", "pwd"));
        QVERIFY(!ini.readValue("alice", "PWD"));
    }

    void chineseSectionNamesRoundTripInCodePage() {
        test::TempProgramDir dir;
        IniFile ini(dir.file("UserConfig.ini"));
        const Text name = "张三"_t;
        QVERIFY(ini.writeValue(name, "pwd", "v"));
        // The name read back from the file equals the one written, so the code-page round trip
        // loses nothing.
        QCOMPARE(ini.sectionNames(), QList<Text>{name});
        QCOMPARE(*ini.readValue(name, "pwd"), Text("v"));
        // The file itself holds the GB18030 bytes, as a registry from a Chinese system would.
        QVERIFY(test::readFileBytes(dir.nativeFile("UserConfig.ini")).contains(QByteArray::fromHex("d5c5c8fd")));
        // Second bytes that look like "]" or "[" belong to their characters (綸 BE 5D, 乗 81 5C).
        const Text bracketLike = "綸乗["_t;
        // A header whose name holds such characters and ends in '[' must still parse as one whole
        // name.
        QVERIFY(ini.writeValue(bracketLike, "pwd", "w"));
        QCOMPARE(ini.sectionNames(), (QList<Text>{name, bracketLike}));
        QCOMPARE(*ini.readValue(bracketLike, "pwd"), Text("w"));
    }

    void sectionWithoutKeysStillListed() {
        test::TempProgramDir dir;
        QVERIFY(test::writeFileBytes(dir.nativeFile("UserConfig.ini"), "[lonely]\r\n[x]\r\npwd=1\r\n"));
        IniFile ini(dir.file("UserConfig.ini"));
        QCOMPARE(ini.sectionNames(), (QList<Text>{"lonely", "x"}));
        QVERIFY(!ini.readValue("lonely", "pwd"));
        QVERIFY(ini.writeValue("lonely", "pwd", "z"));
        QCOMPARE(*ini.readValue("lonely", "pwd"), Text("z"));
        QCOMPARE(*ini.readValue("x", "pwd"), Text("1"));
    }

    void longValuesAndManySectionsAreNotCut() {
        test::TempProgramDir dir;
        IniFile ini(dir.file("UserConfig.ini"));
        // A 300000-byte value must read back whole, and 300 sections with names over 700 bytes
        // must all be listed: 300 plus big gives 301.
        const Text longValue(300000, 'A');
        QVERIFY(ini.writeValue("big", "pwd", longValue));
        for (int i = 0; i < 300; ++i)
            QVERIFY(ini.writeValue("user" + Text::number(i) + Text(700, 'x'), "pwd", "1"));
        QCOMPARE(*ini.readValue("big", "pwd"), longValue);
        QCOMPARE(ini.sectionNames().size(), 301);
    }

    void failedWriteLeavesOldFileWhole() {
        test::TempProgramDir dir;
        IniFile ini(dir.file("UserConfig.ini"));
        QVERIFY(ini.writeValue("a", "pwd", "1"));
        QVERIFY(ini.writeValue("b", "pwd", "2"));
        // The bytes of the two good writes, compared against after the failed one.
        const Text before = test::readFileBytes(dir.nativeFile("UserConfig.ini"));
        // A file-size limit makes the write fail part-way, as a full disk does (also for root).
        struct rlimit saved {};
        // The current limits are saved so the exact soft and hard values can be put back.
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Going past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. Ignoring it
        // makes the write call fail instead.
        const auto previousHandler = signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = saved;
        // Only the soft limit is lowered, so it can be raised back without privilege. 64 bytes
        // holds the current 24-byte file but not a 10000-byte value.
        small.rlim_cur = 64;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        const bool wrote = ini.writeValue("a", "pwd", Text(10000, 'F'));
        // The limit and handler are restored before any check that could end the test early, so
        // later tests run without them.
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &saved), 0);
        signal(SIGXFSZ, previousHandler);
        QVERIFY(!wrote);
        QCOMPARE(test::readFileBytes(dir.nativeFile("UserConfig.ini")), before);
        QCOMPARE(*ini.readValue("a", "pwd"), Text("1"));
        // No temporary file is left beside the registry after the failure.
        QCOMPARE(QDir(dir.nativeFile("")).entryList(QDir::Files), QStringList{QStringLiteral("UserConfig.ini")});
    }

    // Whatever mode the umask gives a new file or the replaced file had, the written file is
    // owner-only: it holds every user's credential.
    void writtenFileIsOwnerOnly_data() {
        QTest::addColumn<int>("before");  // -1: no file yet
        QTest::newRow("new file") << -1;
        QTest::newRow("replacing a 0644 file") << 0644;
        QTest::newRow("replacing a 0666 file") << 0666;
        QTest::newRow("replacing a 0600 file") << 0600;
        QTest::newRow("replacing a 0400 file") << 0400;
    }
    void writtenFileIsOwnerOnly() {
        QFETCH(int, before);
        test::TempProgramDir dir;
        // Under umask 022 a file made with the usual 0666 mode would be 0644, so 0600 afterwards
        // comes from IniFile, not the umask.
        const test::UmaskScope umask(022);
        const QString path = dir.nativeFile("UserConfig.ini");
        if (before >= 0) {
            QVERIFY(test::writeFileBytes(path, "[a]\r\npwd=1\r\n"));
            // Each row starts from its own exact mode, set and then checked.
            QVERIFY(::chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(before)) == 0);
            QCOMPARE(test::permissionsOf(path), before);
        }
        IniFile ini(dir.file("UserConfig.ini"));
        QVERIFY(ini.writeValue("b", "pwd", "2"));
        QCOMPARE(test::permissionsOf(path), 0600);
        // A second replace through writeValues must still give 0600.
        QVERIFY(ini.writeValues("b", {{"pwd", "3"}, {"k", "v"}}));
        QCOMPARE(test::permissionsOf(path), 0600);
        QCOMPARE(*ini.readValue("b", "pwd"), Text("3"));
        QCOMPARE(QDir(dir.nativeFile("")).entryList(QDir::Files), QStringList{QStringLiteral("UserConfig.ini")});
    }

    // While the new file is written, under a umask that lets everyone read, every file in the
    // folder (the one being written among them) is readable by its owner only.
    void temporaryFileIsOwnerOnlyWhileWritten() {
        test::TempProgramDir dir;
        // Umask 0 lets a plainly created file be 0666, so any file not narrowed by the code would
        // be caught.
        const test::UmaskScope umask(0);
        const QString folder = dir.nativeFile("");
        QMap<QString, int> modes;  // every file in the folder as the bytes go out
        // At each WriteFile step the hook records the mode of every file in the folder, hidden
        // ones too. Returning 0 lets the step go on.
        setFileFaultsForTest([&](FileStep step, const QString&) {
            if (step == FileStep::WriteFile)
                for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
                    modes.insert(name, test::permissionsOf(QDir(folder).filePath(name)));
            return 0;
        });
        IniFile ini(dir.file("UserConfig.ini"));
        const bool first = ini.writeValue("a", "pwd", "1");
        const bool second = ini.writeValue("b", "pwd", "2");
        // Cleared before the checks so a failure cannot leave the hook on for later tests.
        setFileFaultsForTest({});
        QVERIFY(first);
        QVERIFY(second);
        QCOMPARE(modes.size(), 3);  // the temporary file of each write, and the registry between them
        // The name of any file whose mode is not 0600 is printed with the failure.
        for (auto it = modes.cbegin(); it != modes.cend(); ++it)
            QVERIFY2(it.value() == 0600, qPrintable(it.key()));
    }

    // Several keys in one write: replaced in place or added after the section's last line, in
    // the order given, and a new section gets them all.
    void severalKeysInOneWrite() {
        test::TempProgramDir dir;
        const QString path = dir.nativeFile("UserConfig.ini");
        QVERIFY(test::writeFileBytes(path, "[a]\r\npwd=old\r\nx=1\r\n\r\n[b]\r\npwd=b\r\n"));
        IniFile ini(dir.file("UserConfig.ini"));
        // pwd is replaced on its own line, while pwd.previous is new and goes after x=1, the
        // section's last non-blank line.
        QVERIFY(ini.writeValues("a", {{"pwd.previous", "old"}, {"pwd", "new"}}));
        QCOMPARE(test::readFileBytes(path), Text("[a]\r\npwd=new\r\nx=1\r\npwd.previous=old\r\n\r\n[b]\r\npwd=b\r\n"));
        QVERIFY(ini.writeValues("c", {{"pwd.previous", "p"}, {"pwd", "q"}}));
        // A new section gets its keys in the order given.
        QVERIFY(test::readFileBytes(path).endsWith("[b]\r\npwd=b\r\n[c]\r\npwd.previous=p\r\npwd=q\r\n"));
        QVERIFY(ini.writeValues("c", {}));  // nothing to set still writes the same file
        QCOMPARE(ini.sectionNames(), (QList<Text>{"a", "b", "c"}));
        QCOMPARE(*ini.readValue("c", "pwd"), Text("q"));
    }

    void failedWriteOfSeveralKeysWritesNone() {
        test::TempProgramDir dir;
        IniFile ini(dir.file("UserConfig.ini"));
        QVERIFY(ini.writeValue("a", "pwd", "1"));
        const Text before = test::readFileBytes(dir.nativeFile("UserConfig.ini"));
        struct rlimit saved {};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        const auto previousHandler = signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = saved;
        small.rlim_cur = 64;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        // The first key would fit but the second cannot, and the file must keep neither, since
        // both go out in one write.
        const bool wrote = ini.writeValues("a", {{"pwd.previous", "1"}, {"pwd", Text(10000, 'F')}});
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &saved), 0);
        signal(SIGXFSZ, previousHandler);
        QVERIFY(!wrote);
        QCOMPARE(test::readFileBytes(dir.nativeFile("UserConfig.ini")), before);
    }

    void writeIntoMissingFolderFails() {
        test::TempProgramDir dir;
        IniFile ini(dir.file("missing/UserConfig.ini"));
        // writeValue returns false when the parent folder does not exist.
        QVERIFY(!ini.writeValue("a", "pwd", "1"));
    }
};

QTEST_GUILESS_MAIN(IniFileTest)
#include "test_ini_file.moc"
