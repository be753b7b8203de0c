/*
 * Checks the folder and file helpers: the injectable program and data folders, listing files by
 * pattern, making and deleting, and the modes given to new folders. Each test makes a
 * TempProgramDir. While it lives, both folders point at a fresh temporary folder, and the earlier
 * ones come back when it goes out of scope.
 */
#include "SetupChecks.h"
#include "TempProgramDir.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace norvik;

namespace {
// Creates an empty file by opening it for writing. The result is nodiscard, so every caller checks
// it with QVERIFY.
[[nodiscard]] bool touch(const QString& path) {
    QFile f(path);
    SETUP_VERIFY(f.open(QIODevice::WriteOnly));
    return true;
}
}  // namespace

class FileSystemTest : public QObject {
    Q_OBJECT
private slots:
    void programDirectoryIsInjectableAndHasNoTrailingSeparator() {
        // Taken before TempProgramDir exists, so the end of the test can show that the real folder
        // is given back.
        const Text real = programDirectory();
        QVERIFY(!real.endsWith(pathSeparator()));
        {
            test::TempProgramDir dir;
            QCOMPARE(programDirectory(), dir.path());
            // A trailing separator given to the setter is dropped.
            setProgramDirectory(dir.path() + pathSeparator());
            QCOMPARE(programDirectory(), dir.path());
        }
        QCOMPARE(programDirectory(), real);
    }

    // Tests move the data with the program in either build; a set folder loses its trailing
    // separator, and clearing it gives the build's own choice back.
    void dataDirectoryIsInjectableAndHasNoTrailingSeparator() {
        const Text real = dataDirectory();
        QVERIFY(!real.endsWith(pathSeparator()));
        {
            test::TempProgramDir dir;
            QCOMPARE(dataDirectory(), dir.path());
            // Both trailing separators are dropped, and moving the data folder leaves the program
            // folder where it was.
            setDataDirectory(dir.file("data") + pathSeparator() + pathSeparator());
            QCOMPARE(dataDirectory(), dir.file("data"));
            QCOMPARE(programDirectory(), dir.path());
        }
        QCOMPARE(dataDirectory(), real);
    }

    void listsOnlyMatchingFilesExactlyAndSorted() {
        test::TempProgramDir dir;
        QVERIFY(makeDirectory(dir.file("u")));
        // Of these, only names ending exactly in .edb match, with case counted. c.EDB, d.edbx and
        // e.edt stay out, while .edb and a.b.edb count, for five files in all.
        for (const char* name : {"b.edb", "A.edb", "a.b.edb", ".edb", "c.EDB", "d.edbx", "e.edt", "工作.edb"})
            QVERIFY(touch(toQString(dir.file(Text("u/") + textFromUtf8(name)))));
        QVERIFY(makeDirectory(dir.file("u/folder.edb")));  // directories are never listed

        QList<Text> names;
        QCOMPARE(listFiles(dir.file("u"), "*.edb", names, false), 5);
        // The expected order is not byte order, since a.b.edb comes before A.edb.
        QCOMPARE(names, (QList<Text>{".edb", "a.b.edb", "A.edb", "b.edb", "工作.edb"_t}));

        // With full paths asked for, the trailing separator on the folder is not doubled in the
        // names.
        QCOMPARE(listFiles(dir.file("u") + pathSeparator(), "*.edb", names, true), 5);
        QCOMPARE(names.first(), dir.file("u/.edb"));
    }

    void listingAMissingFolderFindsNothing() {
        test::TempProgramDir dir;
        // A stale list is emptied even when nothing is found.
        QList<Text> names{"stale"};
        QCOMPARE(listFiles(dir.file("nobody"), "*.edb", names, false), 0);
        QVERIFY(names.isEmpty());
    }

    void makeDirectoryKeepsAnExistingOneAndDeleteRemovesFiles() {
        test::TempProgramDir dir;
        QVERIFY(makeDirectory(dir.file("张三"_t)));
        QVERIFY(touch(toQString(dir.file("张三/keep.edb"_t))));
        QVERIFY(makeDirectory(dir.file("张三"_t)));
        QVERIFY(fileExists(dir.file("张三/keep.edb"_t)));
        QVERIFY(deleteFile(dir.file("张三/keep.edb"_t)));
        QVERIFY(!fileExists(dir.file("张三/keep.edb"_t)));
        QVERIFY(!deleteFile(dir.file("张三/keep.edb"_t)));
        QVERIFY(directoryExists(dir.file("张三"_t)));
        QVERIFY(!fileExists(dir.file("张三"_t)));  // a folder is not a file
    }

    // With the usual umask, every folder made is owner-only, missing parents too; an existing
    // folder keeps its mode (the caller decides whether to tighten it).
    void madeFoldersAreOwnerOnly() {
        test::TempProgramDir dir;
        // Under umask 022 a plain mkdir gives 0755, as the shared folder shows, so the 0700 comes
        // from makeDirectory itself.
        const test::UmaskScope umask(022);
        QVERIFY(makeDirectory(dir.file("张三"_t)));
        QCOMPARE(test::permissionsOf(dir.nativeFile("张三"_t)), 0700);
        // A trailing separator and three missing parents at once, each made 0700.
        QVERIFY(makeDirectory(dir.file("p/q/r/")));
        for (const char* folder : {"p", "p/q", "p/q/r"})
            QCOMPARE(test::permissionsOf(dir.nativeFile(folder)), 0700);
        QVERIFY(QDir().mkdir(dir.nativeFile("shared")));
        QCOMPARE(test::permissionsOf(dir.nativeFile("shared")), 0755);
        QVERIFY(makeDirectory(dir.file("shared")));
        QCOMPARE(test::permissionsOf(dir.nativeFile("shared")), 0755);
        QVERIFY(restrictToOwner(dir.file("shared")));
        QCOMPARE(test::permissionsOf(dir.nativeFile("shared")), 0700);
    }

    void makeDirectoryFailsWhereAFileStands() {
        test::TempProgramDir dir;
        QVERIFY(touch(dir.nativeFile("taken")));
        // A file standing at the name is not taken as an existing folder.
        QVERIFY(!makeDirectory(dir.file("taken")));
    }
};

QTEST_GUILESS_MAIN(FileSystemTest)
#include "test_file_system.moc"
