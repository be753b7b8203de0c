/*
 * Checks the user registry, the INI file UserConfig.ini in the program directory, and the per-user
 * folders beside it. Tests cover where paths point and which names may have a folder,
 * case-insensitive name clashes, how reads treat missing files, sections and keys, how writes keep
 * section order and replace values in place, how a replaced credential is kept as pwd.previous,
 * and the permission tightening of restrictUserFilesToOwner. initTestCase sets hashing parameters
 * {1, 8192} once; the onlyCostlyValuesAreKept rows treat these as the program's cost.
 */
#include "TempProgramDir.h"
#include "crypto/CredentialSeal.h"
#include "store/UserRegistry.h"
#include "platform/FileSystem.h"
#include "platform/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace norvik;

namespace {
// Reads one raw key straight from the registry file; an absent key gives nullopt, which the tests
// use to check the pwd.previous entry directly.
std::optional<Text> registryValue(const Text& section, const Text& key) {
    return IniFile(userRegistryPath()).readValue(section, key);
}
}  // namespace

class UserRegistryTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { setPwhashParamsForTest(PwhashParams{1, 8192}); }

    void registryLivesInProgramDirectory() {
        test::TempProgramDir dir;
        // Both paths are built from the directory TempProgramDir sets up, so the registry and the
        // user folders sit side by side.
        QCOMPARE(userRegistryPath(), dir.file("UserConfig.ini"));
        QCOMPARE(userFolderPath("bob"), dir.file("bob"));
    }

    // A name that names no folder of its own has no path: none may be the program directory,
    // its parent or a folder elsewhere.
    void userFoldersOnlyForNamesOfAFolderOfTheirOwn_data() {
        QTest::addColumn<Text>("name");
        QTest::addColumn<bool>("hasFolder");
        QTest::newRow("plain") << Text("bob") << true;
        QTest::newRow("chinese") << "张三"_t << true;
        // Names an older registry may hold still get a folder: a different letter case or a device
        // name is not rejected here.
        QTest::newRow("from an older registry: letter case") << Text("BOB") << true;
        QTest::newRow("from an older registry: a device name") << Text("con") << true;
        // An empty name, dot, dot-dot or a name with a slash or backslash would resolve to the
        // program directory, its parent or elsewhere, so both functions give empty text.
        QTest::newRow("empty") << Text() << false;
        QTest::newRow("dot") << Text(".") << false;
        QTest::newRow("dot dot") << Text("..") << false;
        QTest::newRow("slash") << Text("a/b") << false;
        QTest::newRow("backslash") << Text("a\\b") << false;
        QTest::newRow("up and back") << Text("../x") << false;
#ifdef _WIN32
        // Windows drops trailing dots and blanks: nothing would be left of these.
        QTest::newRow("dots") << Text("...") << false;
        QTest::newRow("blanks") << Text("  ") << false;
#endif
    }
    void userFoldersOnlyForNamesOfAFolderOfTheirOwn() {
        QFETCH(Text, name);
        QFETCH(bool, hasFolder);
        test::TempProgramDir dir;
        QCOMPARE(userFolderPath(name), hasFolder ? dir.file(name) : Text());
        // In every row userDirectoryOf is userFolderPath with a trailing separator, and both are
        // empty together.
        QCOMPARE(userDirectoryOf(name), hasFolder ? dir.file(name) + pathSeparator() : Text());
    }

    // Registration counts a name as taken when it equals a registered one but for letter case:
    // the two would share one folder on Windows and macOS.
    void takenNamesIgnoreLetterCase_data() {
        QTest::addColumn<Text>("name");
        QTest::addColumn<bool>("taken");
        QTest::newRow("exact") << Text("Alice") << true;
        QTest::newRow("lower case") << Text("alice") << true;
        QTest::newRow("upper case") << Text("ALICE") << true;
        // Full-width letters compare without case too: ＢＯＢ clashes with the registered ｂｏｂ.
        QTest::newRow("full-width letters, other case") << "ＢＯＢ"_t << true;
        QTest::newRow("accented, other case") << "ÉLODIE"_t << true;
        // An e followed by a combining acute accent clashes with the registered précomposed
        // élodie, so composed and decomposed forms count as one name.
        QTest::newRow("accent decomposed") << fromQString(QStringLiteral("e\u0301lodie")) << true;
        QTest::newRow("chinese") << "张三"_t << true;
        QTest::newRow("another name") << Text("alicia") << false;
        // A trailing blank makes a different name; blanks are not trimmed before comparing.
        QTest::newRow("with a blank") << Text("alice ") << false;
        QTest::newRow("other chinese") << "张四"_t << false;
    }
    void takenNamesIgnoreLetterCase() {
        QFETCH(Text, name);
        QFETCH(bool, taken);
        const QList<Text> registered{"Alice", "ｂｏｂ"_t, "élodie"_t, "张三"_t};
        QCOMPARE(isTakenUserName(registered, name), taken);
        // An empty list clashes with no name, not even one of these.
        QVERIFY(!isTakenUserName({}, name));
    }

    void missingRegistryIsEmptyAndNotCreated() {
        test::TempProgramDir dir;
        QVERIFY(listUserNames().isEmpty());
        QCOMPARE(readStoredCredential("alice"), Text());
        // Reading must not create the registry file.
        QVERIFY(!QFileInfo::exists(dir.nativeFile("UserConfig.ini")));
    }

    void missingPiecesReadAsEmpty_data() {
        QTest::addColumn<Text>("name");
        QTest::newRow("empty name") << Text();
        QTest::newRow("no such section") << Text("carol");
        QTest::newRow("section without pwd") << Text("lonely");
        QTest::newRow("empty pwd") << Text("blank");
        // Reading matches section names with exact case, unlike the registration check above.
        QTest::newRow("other case of a name") << Text("ALICE");
    }
    void missingPiecesReadAsEmpty() {
        QFETCH(Text, name);
        test::TempProgramDir dir;
        QVERIFY(test::writeFileBytes(dir.nativeFile("UserConfig.ini"),
                                     "[alice]\r\npwd=A\r\n[lonely]\r\nother=x\r\n[blank]\r\npwd=\r\n"));
        QCOMPARE(readStoredCredential(name), Text());
        // Every section counts as a user, with or without a value.
        QCOMPARE(listUserNames(), (QList<Text>{"alice", "lonely", "blank"}));
    }

    void newSectionsAtEndValuesReplacedInPlace() {
        test::TempProgramDir dir;
        // Each new user's section goes at the end in order of writing, and rewriting an existing
        // user changes its pwd line where it stands.
        QVERIFY(writeStoredCredential("zoe", "Z1"));
        QVERIFY(writeStoredCredential("adam", "A1"));
        QVERIFY(writeStoredCredential("张三"_t, "C1"));
        QVERIFY(writeStoredCredential("zoe", "Z2"));
        QCOMPARE(listUserNames(), (QList<Text>{"zoe", "adam", "张三"_t}));
        QCOMPARE(test::readFileBytes(dir.nativeFile("UserConfig.ini")),
                 "[zoe]\r\npwd=Z2\r\n[adam]\r\npwd=A1\r\n[张三]\r\npwd=C1\r\n"_t);
        QCOMPARE(readStoredCredential("张三"_t), Text("C1"));
    }

    // Names the sign-in and registration comparisons tell apart never share a section.
    void distinctNamesNeverOverwriteEachOther_data() {
        QTest::addColumn<Text>("first");
        QTest::addColumn<Text>("second");
        QTest::newRow("letter case") << Text("Alice") << Text("alice");
        QTest::newRow("leading blank") << Text("alice") << Text(" alice");
        QTest::newRow("trailing blank") << Text("alice") << Text("alice ");
        // Blank-only names of different lengths stay two users.
        QTest::newRow("blanks only") << Text("   ") << Text("  ");
        QTest::newRow("chinese with blank") << "张三"_t
                                            << "张三 "_t;
        // A name containing = is not cut at it, so it does not land on the section named a.
        QTest::newRow("equals sign") << Text("a=b") << Text("a");
    }
    void distinctNamesNeverOverwriteEachOther() {
        QFETCH(Text, first);
        QFETCH(Text, second);
        test::TempProgramDir dir;
        QVERIFY(writeStoredCredential(first, "one"));
        QVERIFY(writeStoredCredential(second, "two"));
        QCOMPARE(listUserNames(), (QList<Text>{first, second}));
        QCOMPARE(readStoredCredential(first), Text("one"));
        QCOMPARE(readStoredCredential(second), Text("two"));
        // Rewriting the second user's value leaves the first one's alone.
        QVERIFY(writeStoredCredential(second, "three"));
        QCOMPARE(readStoredCredential(first), Text("one"));
        QCOMPARE(readStoredCredential(second), Text("three"));
    }

    void longValuesAndManyUsersAreNotCut() {
        test::TempProgramDir dir;
        // A 40000-character value and 400 names of 605 to 607 characters each check that neither
        // values nor names are cut at some length.
        const Text longValue(40000, 'F');
        QVERIFY(writeStoredCredential("big", longValue));
        for (int i = 0; i < 400; ++i)
            QVERIFY(writeStoredCredential("user" + Text::number(i) + Text(600, 'x'), "v"));
        QCOMPARE(readStoredCredential("big"), longValue);
        const QList<Text> names = listUserNames();
        QCOMPARE(names.size(), 401);
        // Order of writing is kept: the last name written is listed last.
        QCOMPARE(names.last(), "user399" + Text(600, 'x'));
    }

    // A replaced credential stays in the section as pwd.previous, written with the new value in
    // one replacement of the file; the section is still one user and the others are untouched.
    void replacedCredentialIsKept() {
        test::TempProgramDir dir;
        // The old value seals this key under the password old; replaceUserCredential reseals the
        // same key under pw and is handed old as the value being replaced.
        const VaultKey key = VaultKey::generate();
        const Text old = sealVaultKey("old", "alice", key);
        QVERIFY(writeStoredCredential("zoe", "Z1"));
        QVERIFY(writeStoredCredential("alice", old));
        QVERIFY(writeStoredCredential("bob", "B1"));
        QVERIFY(replaceUserCredential("alice", "pw", key, old));
        const Text now = readStoredCredential("alice");
        QVERIFY(openVaultKey(now, "pw", "alice").isValid());
        // pwd.previous follows the new pwd inside the same section, and the sections around it
        // keep their places.
        QCOMPARE(test::readFileBytes(dir.nativeFile("UserConfig.ini")),
                 "[zoe]\r\npwd=Z1\r\n[alice]\r\npwd=" + now + "\r\npwd.previous=" + old + "\r\n[bob]\r\npwd=B1\r\n");
        QCOMPARE(listUserNames(), (QList<Text>{"zoe", "alice", "bob"}));

        // Only the value replaced last is kept.
        QVERIFY(replaceUserCredential("alice", "pw2", key, now));
        // After a second replacement pwd.previous holds the value that was current, not the first
        // one.
        QCOMPARE(*registryValue("alice", kPreviousCredentialKey), now);
        QCOMPARE(listUserNames(), (QList<Text>{"zoe", "alice", "bob"}));

        // An empty name or an invalid key is refused and the stored credential is left as it was,
        // still opening under pw2.
        QVERIFY(!replaceUserCredential(Text(), "pw", key, "x"));
        QVERIFY(!replaceUserCredential("alice", "pw", VaultKey(), "x"));
        QVERIFY(openVaultKey(readStoredCredential("alice"), "pw2", "alice").isValid());
    }

    // Files from before the program made them owner-only are closed on demand; a user without
    // a folder only has the registry closed.
    void userFilesRestrictedToOwner() {
        test::TempProgramDir dir;
        // With umask 022 new files come out 0644 and folders 0755, the starting point the next two
        // checks assert.
        const test::UmaskScope umask(022);
        QVERIFY(test::writeFileBytes(dir.nativeFile("UserConfig.ini"), "[alice]\r\npwd=1\r\n"));
        QVERIFY(QDir().mkdir(dir.nativeFile("alice")));
        QCOMPARE(test::permissionsOf(dir.nativeFile("UserConfig.ini")), 0644);
        QCOMPARE(test::permissionsOf(dir.nativeFile("alice")), 0755);
        const int programFolder = test::permissionsOf(dir.nativeFile(""));

        // The registry is tightened to 0600 and the user's folder to 0700.
        QVERIFY(restrictUserFilesToOwner("alice"));
        QCOMPARE(test::permissionsOf(dir.nativeFile("UserConfig.ini")), 0600);
        QCOMPARE(test::permissionsOf(dir.nativeFile("alice")), 0700);
        // A user with no folder, or an empty name, still succeeds, with only the registry to
        // close.
        QVERIFY(restrictUserFilesToOwner("nofolder"));
        QVERIFY(restrictUserFilesToOwner(Text()));
        QCOMPARE(test::permissionsOf(dir.nativeFile("")), programFolder);  // never the program's own
    }

    // A section name of an older registry that leads out of the user folders ("..", a path)
    // never has another folder changed.
    void foldersOutsideTheUsersAreLeftAlone() {
        test::TempProgramDir dir;
        const test::UmaskScope umask(022);
        QVERIFY(QDir().mkpath(dir.nativeFile("prog/sub")));
        // The program folder's parent is set to 0750 so that any change made to it would show.
        QVERIFY(QFile::setPermissions(dir.nativeFile(""), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                              QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                              QFileDevice::ExeGroup));
        // The data directory moves into prog so that the dot-dot names below lead to real folders
        // the test owns.
        setDataDirectory(dir.file("prog"));
        QVERIFY(test::writeFileBytes(nativePath(userRegistryPath()), "[..]\r\npwd=1\r\n[sub/..]\r\npwd=2\r\n"));
        // Each name would lead out of the user folders; none may change the parent, prog or
        // prog/sub, while the registry itself still ends up 0600.
        for (const Text& name : {Text(".."), Text("sub/.."), Text("."), Text("sub\\..")}) {
            restrictUserFilesToOwner(name);
            QCOMPARE(test::permissionsOf(dir.nativeFile("")), 0750);
            QCOMPARE(test::permissionsOf(dir.nativeFile("prog")), 0755);
            QCOMPARE(test::permissionsOf(dir.nativeFile("prog/sub")), 0755);
        }
        QCOMPARE(test::permissionsOf(nativePath(userRegistryPath())), 0600);
    }

    void unwritableRegistryReportsFailureAndKeepsNothingHalf() {
        test::TempProgramDir dir;
        // A folder in the registry's place can be neither read nor replaced.
        QVERIFY(QDir().mkpath(dir.nativeFile("UserConfig.ini")));
        // The write fails and the folder stays in place, so no half-written file has replaced it.
        QVERIFY(!writeStoredCredential("alice", "A"));
        QVERIFY(QFileInfo(dir.nativeFile("UserConfig.ini")).isDir());
        // A folder in the registry's place lists no users.
        QVERIFY(listUserNames().isEmpty());
        QVERIFY(!writeStoredCredential(Text(), "A"));
    }

    // Only a value in the current form at no less than the program's cost is kept beside "pwd":
    // any other replaced value gives the password away more cheaply than "pwd" does.
    void onlyCostlyValuesAreKept_data() {
        QTest::addColumn<Text>("replaced");
        QTest::addColumn<bool>("kept");
        const VaultKey key = VaultKey::generate();
        // Sealed at the parameters set in initTestCase, which count as the program's cost.
        QTest::newRow("at the program's cost") << sealVaultKey("old", "alice", key) << true;
        QTest::newRow("above it") << sealVaultKey("old", "alice", key, PwhashParams{2, 8192}) << true;
        // A value not in the current sealed form is dropped rather than kept as pwd.previous.
        QTest::newRow("reversible older form") << Text("0A1B2C3D4E5F60718293A4B5C") << false;
        QTest::newRow("not a credential") << Text("OLD") << false;
    }
    void onlyCostlyValuesAreKept() {
        QFETCH(Text, replaced);
        QFETCH(bool, kept);
        test::TempProgramDir dir;
        QVERIFY(writeStoredCredential("alice", replaced));
        QVERIFY(replaceUserCredential("alice", "pw", VaultKey::generate(), replaced));
        QCOMPARE(registryValue("alice", kPreviousCredentialKey), kept ? std::optional<Text>(replaced) : std::nullopt);
        // A dropped value must not appear anywhere in the file, not only under pwd.previous.
        QCOMPARE(test::readFileBytes(dir.nativeFile("UserConfig.ini")).contains(replaced), kept);
    }
};

QTEST_GUILESS_MAIN(UserRegistryTest)
#include "test_user_registry.moc"
