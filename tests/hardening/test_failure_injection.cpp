#include "SetupChecks.h"
#include "SignedInSession.h"
#include "StoreRecords.h"
// Writes that fail part-way. Every operation that writes (registration, password change, the
// legacy upgrade at sign-in, add/modify/delete entry, add category) is run against a disk that
// fills up at every point of its writes (a file-size limit with SIGXFSZ ignored makes write()
// fail with EFBIG, as ENOSPC does, also for root), a folder that cannot be written (the immutable
// flag binds root too), a table locked by another connection, and a table whose files were
// replaced underneath the open store. In each case the operation reports its failure as the
// program does (message box or log line), every file holds exactly the bytes it held before,
// and the program goes on working: the same operation succeeds once the fault is gone.
#include "RefusedFolder.h"
#include "ScriptedMessageService.h"
#include "TempProgramDir.h"
#include "crypto/CredentialCodec.h"
#include "crypto/CredentialSeal.h"
#include "store/CategoryLayout.h"
#include "store/UserRegistry.h"
#include "handlers/Registration.h"
#include "handlers/SignIn.h"
#include "store/UserRegistry.h"
#include "crypto/VaultKey.h"
#include "handlers/Controls.h"
#include "store/SharedState.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "ui/MainWindow.h"
#include "handlers/Categories.h"
#include "handlers/EntryEditing.h"
#include "handlers/EntryList.h"
#include "store/RecordStore.h"

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <fcntl.h>
#include <linux/fs.h>
#include <memory>
#include <optional>
#include <sodium.h>
#include <sqlite3.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace norvik;

namespace {

const Text kUser = "alice";
const Text kPassword = "alice-Pw-1";
const Text kRegisterFailure = "注册失败，请重试或联系作者 QQ：800800！"_t;
const Text kChangeFailure = "修改失败，请重试或联系作者 QQ：800800！"_t;
const Text kAdded = "数据写入成功！"_t;

using Snapshot = QMap<QString, QByteArray>;

// SQLite's own files beside a table: its rollback journal (kept, emptied, between transactions
// while a table is open) and the super-journal of a transaction over both files.
bool isJournal(const QString& name) {
    return name.endsWith(QStringLiteral("-journal")) || name.contains(QStringLiteral("-mj"));
}

// Every file below dir (relative path -> bytes) and every folder (path -> "<dir>"), SQLite's
// journals left out: what they hold counts through what a fresh open of the table reads.
Snapshot snapshot(const QString& dir) {
    Snapshot files;
    QDirIterator it(dir, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(dir).relativeFilePath(path);
        if (it.fileInfo().isDir()) {
            files.insert(relative, "<dir>");
            continue;
        }
        if (isJournal(it.fileName()))
            continue;
        QFile file(path);
        files.insert(relative, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"));
    }
    return files;
}

// The super-journals in dir: SQLite deletes each when its transaction ends, committed or not.
QStringList superJournals(const QString& dir) {
    return QDir(dir).entryList({QStringLiteral("*-mj*")}, QDir::Files | QDir::Hidden);
}

// What differs between two snapshots, for the failure message.
QByteArray differences(const Snapshot& before, const Snapshot& after) {
    QByteArray out;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (!after.contains(it.key()))
            out += " gone: " + it.key().toUtf8();
        else if (after.value(it.key()) != it.value())
            out += " changed: " + it.key().toUtf8() + " (" + QByteArray::number(it.value().size()) + " -> " +
                   QByteArray::number(after.value(it.key()).size()) + " bytes)";
    }
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        if (!before.contains(it.key()))
            out += " new: " + it.key().toUtf8();
    return out;
}

// The files of a snapshot that a size limit of `limit` bytes leaves writable in place: a limit
// below a file's size also stops the rollback from writing that file's own pages back, which
// no full disk does (SQLite finishes such a rollback from the journal when the file is next
// read, so the tables compare equal while the pages may not). Those files are compared by
// their tables only.
Snapshot comparableAt(const Snapshot& files, rlim_t limit, const Snapshot& reference) {
    Snapshot kept;
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        if (static_cast<rlim_t>(reference.value(it.key()).size()) <= limit)
            kept.insert(it.key(), it.value());
    return kept;
}

// Writes past `bytes` of any file fail with EFBIG while this lives, as on a full disk.
class DiskFullAt {
public:
    explicit DiskFullAt(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = saved_;
        small.rlim_cur = bytes;
        ok_ = setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~DiskFullAt() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    bool ok() const { return ok_; }

private:
    struct rlimit saved_ {};
    void (*previous_)(int) = nullptr;
    bool ok_ = false;
};

// A folder nobody may change while this lives, root included (the immutable attribute); not
// every file system has it, so callers skip when ok() is false.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const QString& path) {
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY);
        if (fd_ < 0 || ::ioctl(fd_, FS_IOC_GETFLAGS, &saved_) != 0)
            return;
        int flags = saved_ | FS_IMMUTABLE_FL;
        ok_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ~ReadOnlyFolder() {
        if (ok_)
            ::ioctl(fd_, FS_IOC_SETFLAGS, &saved_);
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool ok() const { return ok_; }

private:
    int fd_ = -1;
    int saved_ = 0;
    bool ok_ = false;
};

// How a folder refuses writes in a case: the immutable attribute (real, where the file system
// has it), or the tests' fault hook and SQLite VFS as a read-only folder or a full disk.
enum class FolderFault { Immutable, Refused, Full };

// Another program holding the table: an exclusive SQLite lock on its record file.
class TableLock {
public:
    explicit TableLock(const QString& path) {
        if (sqlite3_open(QFile::encodeName(path).constData(), &db_) == SQLITE_OK)
            ok_ = sqlite3_exec(db_, "BEGIN EXCLUSIVE; SELECT count(*) FROM sqlite_master;", nullptr, nullptr,
                               nullptr) == SQLITE_OK;
    }
    ~TableLock() {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
    }
    bool ok() const { return ok_; }

private:
    sqlite3* db_ = nullptr;
    bool ok_ = false;
};

MainControls& c() {
    return mainControls();
}

using Rows = QList<QList<Text>>;
using Tables = QMap<Text, Rows>;

Rows rowsOf(RecordStore& store, const Text& table) {
    if (!store.selectTable(table))
        return {{"<cannot select>"}};
    return test::currentRecords(store);
}

QList<Text> categoryItems() {
    QList<Text> items;
    for (int i = 0; i < c().categoryList->count(); ++i)
        items.append(fromQString(c().categoryList->item(i)->text()));
    return items;
}

// The signed-in user's categories as the open store holds them.
Tables heldTables() {
    Tables tables;
    for (const Text& name : categoryItems())
        tables.insert(name, rowsOf(recordStore(), name));
    return tables;
}

// The entry list's rows as shown: account, password and note of each.
Rows shownRows() {
    Rows rows;
    const QAbstractItemModel* model = c().entryList->model();
    for (int r = 0; r < model->rowCount(); ++r)
        rows.append({fromQString(model->data(model->index(r, 1)).toString()),
                     fromQString(model->data(model->index(r, 2)).toString()),
                     fromQString(model->data(model->index(r, 3)).toString())});
    return rows;
}

void fillBoxes(const Text& account, const Text& password, const Text& note) {
    setTextOf(c().entryAccountBox, account);
    setTextOf(c().entryPasswordBox, password);
    setTextOf(c().entryNoteBox, note);
}

// A registered, signed-in user with two categories of entries, made through the handlers on
// the real MainWindow. The key is kept so the files can be read back by a second store.
struct Session {
    test::TempProgramDir dir;
    test::ScriptedMessageService messages;
    std::unique_ptr<MainWindow> window;
    VaultKey key;

    Session() { ready_ = setUp(); }
    // False (with the failure recorded) when the set-up did not complete; tests QVERIFY it.
    bool ready() const { return ready_; }
    bool setUp() {
        window = std::make_unique<MainWindow>();
        setClockForTest([] { return QDateTime(QDate(2023, 11, 15), QTime(6, 13, 20, 7)); });
        key = VaultKey::generate();
        SETUP_VERIFY(makeDirectory(dir.file(kUser)));
        // Cheap sealing is enough here: the registry is not what these cases break.
        SETUP_VERIFY(writeStoredCredential(kUser, sealVaultKey(kPassword, kUser, key, PwhashParams{1, 8192})));
        loadUserList();
        setTextOf(c().signInPasswordBox, kPassword);
        signIn();
        SETUP_COMPARE(shared().currentUser.userName, kUser);
        for (const Text& name : {Text("bank"), Text("mail")}) {
            messages.scriptInputs({name});
            addCategory();
            SETUP_VERIFY(categoryItems().contains(name));
            showCategory(name);
            for (int i = 0; i < 3; ++i) {
                // Long notes span several pages, so a change writes more than one page.
                fillBoxes(name + "-account-" + Text::number(i), "pw-" + Text::number(i),
                          Text(2500 * (i + 1), char('a' + i)));
                addEntry();
            }
            SETUP_COMPARE(c().entryList->model()->rowCount(), 3);
        }
        showCategory("bank");
        SETUP_VERIFY(messages.messages.isEmpty());
        return true;
    }
    bool ready_ = false;

    QString userFolder() const { return dir.nativeFile(kUser); }
    QString table(const Text& file) const { return dir.nativeFile(kUser + '/' + file); }

    // The user's tables as a second store reads them from the files. The open store may hold
    // its tables locked, so the files (with any journal beside them) are read from a copy.
    Tables tablesOnDisk() const {
        QTemporaryDir copyDir;
        const QDir folder(userFolder());
        for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden))
            QFile::copy(folder.filePath(name), QDir(copyDir.path()).filePath(name));
        RecordStore fresh;
        fresh.setVaultKey(key.clone());
        Tables tables;
        QList<Text> files;
        const Text copyPath = fromQString(copyDir.path());
        listFiles(copyPath, "*.edb", files, false);
        for (const Text& file : files) {
            const Text name = file.left(file.indexOf('.'));
            if (const Outcome opened = fresh.openTable(copyPath + pathSeparator() + file, name, kUser); !opened)
                tables.insert(name, {{"<cannot open>", opened.text}});
            else
                tables.insert(name, rowsOf(fresh, name));
        }
        return tables;
    }
};

enum class TableOp { AddEntry, ModifyEntry, DeleteEntry, AddCategory };

// Prepares the boxes and the selection for op on "bank", runs it, and tells whether it
// reported success: add by its log line, modify and delete by writing no log line, add
// category by the new item in the category list.
bool runTableOp(TableOp op) {
    showCategory("bank");
    const qsizetype logged = test::logMessages().size();
    switch (op) {
    case TableOp::AddEntry:
        fillBoxes("new-account", "new-pw", Text(6000, 'z'));
        addEntry();
        return test::logMessages().size() == logged + 1 && test::logMessages().last() == kAdded;
    case TableOp::ModifyEntry:
        test::pickRow(0);
        fillBoxes("changed-account", "changed-pw", Text(40000, 'y'));
        modifyEntry();
        return test::logMessages().size() == logged;
    case TableOp::DeleteEntry:
        test::pickRow(0);
        deleteEntry();
        return test::logMessages().size() == logged;
    case TableOp::AddCategory: {
        auto* service = dynamic_cast<test::ScriptedMessageService*>(&messages());
        service->scriptInputs({Text("cards")});
        addCategory();
        return categoryItems().contains("cards");
    }
    }
    return false;
}

// What the user's tables hold after op succeeded on before (the new entry's ID is not compared).
Tables afterTableOp(TableOp op, Tables before) {
    Rows& bank = before["bank"];
    switch (op) {
    case TableOp::AddEntry: bank.append({"new-account", "new-pw", Text(6000, 'z'), "*"}); break;
    case TableOp::ModifyEntry: bank[0] = {"changed-account", "changed-pw", Text(40000, 'y'), bank[0][3]}; break;
    case TableOp::DeleteEntry: bank.removeFirst(); break;
    case TableOp::AddCategory: before.insert("cards", {}); break;
    }
    return before;
}

// The new entry's ID is whatever makeEntryId gave; everything else is compared exactly.
Tables withoutNewIds(Tables tables) {
    for (Rows& rows : tables)
        for (QList<Text>& row : rows)
            if (row.size() == 4 && row[0] == "new-account")
                row[3] = "*";
    return tables;
}

}  // namespace

Q_DECLARE_METATYPE(TableOp)
Q_DECLARE_METATYPE(FolderFault)

class FailureInjectionTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY(sodium_init() >= 0);
        // Cheap sealing: the registry's cost is not what these cases break.
        setPwhashParamsForTest(PwhashParams{1, 8192});
        // Before any table opens, so that every connection goes through it.
        test::installSqliteFaults();
    }

    // The disk fills up at every page boundary of the operation's writes in turn (journal,
    // record file, memo file), from nothing at all up to the point where it succeeds.
    void tableWriteThatFailsPartWayChangesNothing_data() {
        QTest::addColumn<TableOp>("op");
        QTest::newRow("add entry") << TableOp::AddEntry;
        QTest::newRow("modify entry") << TableOp::ModifyEntry;
        QTest::newRow("delete entry") << TableOp::DeleteEntry;
        QTest::newRow("add category") << TableOp::AddCategory;
    }
    void tableWriteThatFailsPartWayChangesNothing() {
        QFETCH(TableOp, op);
        Session s;
        QVERIFY(s.ready());
        const Tables before = heldTables();
        QCOMPARE(s.tablesOnDisk(), before);
        const Snapshot files = snapshot(s.dir.nativeFile(""));
        const Rows shown = shownRows();
        int failures = 0;
        bool succeeded = false;
        QByteArray violation;  // the first limit at which a failed operation changed something
        QStringList leftovers;
        for (rlim_t limit = 0; limit <= 256 * 1024 && !succeeded && violation.isEmpty(); limit += 512) {
            const qsizetype logged = test::logMessages().size();
            {
                DiskFullAt full(limit);
                QVERIFY(full.ok());
                succeeded = runTableOp(op);
            }
            if (succeeded)
                break;
            ++failures;
            const QByteArray at = "limit " + QByteArray::number(static_cast<qulonglong>(limit));
            // Reported in the log with the store's text...
            QVERIFY2(test::logMessages().size() == logged + 1, at.constData());
            QVERIFY2(!test::logMessages().last().isEmpty() && test::logMessages().last() != kAdded, at.constData());
            // ...and nothing changed: not the tables on disk or in memory, not a byte on disk,
            // not the list. The tables are read first: a size limit below a file's size also
            // stops the rollback's writes into it (a full disk never does), which leaves the
            // journal hot; SQLite then completes the rollback when the file is next read.
            const bool diskTablesChanged = s.tablesOnDisk() != before;
            const Snapshot now = snapshot(s.dir.nativeFile(""));
            if (diskTablesChanged)
                violation = at + " the tables on disk changed";
            else if (comparableAt(now, limit, files) != comparableAt(files, limit, files))
                violation = at + differences(comparableAt(files, limit, files), comparableAt(now, limit, files));
            else if (heldTables() != before)
                violation = at + " the tables in memory changed";
            showCategory("bank");
            if (violation.isEmpty() && shownRows() != shown)
                violation = at + " the entry list changed";
            // A super-journal stays while a rollback the limit cut short still needs it.
            if (comparableAt(files, limit, files) == files)
                for (const QString& name : superJournals(s.userFolder()))
                    if (!leftovers.contains(name))
                        leftovers.append(name + QStringLiteral(" (limit %1)").arg(limit));
        }
        QVERIFY2(violation.isEmpty(), violation.constData());
        QVERIFY2(leftovers.isEmpty(), qPrintable(leftovers.join(QStringLiteral(", "))));
        QVERIFY(succeeded);
        QCOMPARE(superJournals(s.userFolder()), QStringList());  // none piles up
        QVERIFY(failures > 0);                                   // the sweep did reach the operation's writes
        const Tables expected = afterTableOp(op, before);
        QCOMPARE(withoutNewIds(heldTables()), expected);
        QCOMPARE(withoutNewIds(s.tablesOnDisk()), expected);
    }

    // Another program holds a table locked when the user signs in: the table is not opened
    // (log line with the share-conflict text), an entry added to it is refused and no file
    // changes; once the lock is gone, signing in again opens it and the entry goes in.
    void lockedTableRefusesTheWrite() {
        Session s;
        QVERIFY(s.ready());
        const Tables before = heldTables();
        {
            signOut();
            TableLock lock(s.table("bank.edb"));
            QVERIFY(lock.ok());
            setTextOf(c().signInPasswordBox, kPassword);
            signIn();
            QVERIFY(test::logMessages().contains("访问文件时产生共享冲突"_t));
            const Snapshot files = snapshot(s.dir.nativeFile(""));
            QVERIFY(!runTableOp(TableOp::AddEntry));
            QCOMPARE(test::logMessages().last(), "未打开指定数据库"_t);  // and it stops there
            QCOMPARE(snapshot(s.dir.nativeFile("")), files);
            QCOMPARE(heldTables().value("mail"), before.value("mail"));
        }
        QCOMPARE(s.tablesOnDisk(), before);
        signOut();
        setTextOf(c().signInPasswordBox, kPassword);
        signIn();
        QCOMPARE(heldTables(), before);
        QVERIFY(runTableOp(TableOp::AddEntry));
        const Tables expected = afterTableOp(TableOp::AddEntry, before);
        QCOMPARE(withoutNewIds(heldTables()), expected);
        QCOMPARE(withoutNewIds(s.tablesOnDisk()), expected);
    }

    // The user's folder cannot be written (no journal, no new file can be made there), or the
    // disk under it is full. The immutable attribute binds root but not every file system has
    // it; the fault hook and the SQLite VFS of the tests bind root everywhere.
    void readOnlyFolderRefusesTheWrite_data() {
        QTest::addColumn<TableOp>("op");
        QTest::addColumn<FolderFault>("fault");
        const QList<std::pair<const char*, FolderFault>> faults = {
            {"immutable folder", FolderFault::Immutable},
            {"folder refusing new files", FolderFault::Refused},
            {"full disk", FolderFault::Full},
        };
        for (const auto& [faultName, fault] : faults) {
            QTest::addRow("add entry, %s", faultName) << TableOp::AddEntry << fault;
            QTest::addRow("modify entry, %s", faultName) << TableOp::ModifyEntry << fault;
            QTest::addRow("delete entry, %s", faultName) << TableOp::DeleteEntry << fault;
            QTest::addRow("add category, %s", faultName) << TableOp::AddCategory << fault;
        }
    }
    void readOnlyFolderRefusesTheWrite() {
        QFETCH(TableOp, op);
        QFETCH(FolderFault, fault);
        Session s;
        QVERIFY(s.ready());
        const Tables before = heldTables();
        const Snapshot files = snapshot(s.dir.nativeFile(""));
        const qsizetype logged = test::logMessages().size();
        {
            std::optional<ReadOnlyFolder> immutable;
            std::optional<test::RefusedFolder> refused;
            std::optional<test::FullFolder> full;
            switch (fault) {
            case FolderFault::Immutable:
                immutable.emplace(s.userFolder());
                if (!immutable->ok())
                    QSKIP("this file system cannot make a folder read-only for root");
                break;
            case FolderFault::Refused: refused.emplace(s.userFolder()); break;
            case FolderFault::Full: full.emplace(s.userFolder()); break;
            }
            QVERIFY(!runTableOp(op));
        }
        QCOMPARE(test::logMessages().size(), logged + 1);
        QVERIFY(!test::logMessages().last().isEmpty());
        QCOMPARE(snapshot(s.dir.nativeFile("")), files);
        QCOMPARE(heldTables(), before);
        QCOMPARE(s.tablesOnDisk(), before);
        QVERIFY(runTableOp(op));
        const Tables expected = afterTableOp(op, before);
        QCOMPARE(withoutNewIds(heldTables()), expected);
        QCOMPARE(withoutNewIds(s.tablesOnDisk()), expected);
    }

    // Between two operations the table's files are replaced by another table's (a copy over
    // them, or a rename onto them): the store must not write its own view of "bank" into
    // "mail"'s records. The operation fails with a log line and the replaced files stay as
    // they are; the other category goes on working, and after signing in again "bank" shows
    // what its files now hold.
    void tableReplacedUnderneathIsNotWrittenOver_data() {
        QTest::addColumn<TableOp>("op");
        QTest::addColumn<bool>("byRename");
        for (const bool byRename : {false, true}) {
            const QByteArray how = byRename ? "renamed onto, " : "copied over, ";
            QTest::newRow((how + "add entry").constData()) << TableOp::AddEntry << byRename;
            QTest::newRow((how + "modify entry").constData()) << TableOp::ModifyEntry << byRename;
            QTest::newRow((how + "delete entry").constData()) << TableOp::DeleteEntry << byRename;
        }
    }
    void tableReplacedUnderneathIsNotWrittenOver() {
        QFETCH(TableOp, op);
        QFETCH(bool, byRename);
        Session s;
        QVERIFY(s.ready());
        const Tables before = heldTables();
        for (const char* ext : {".edb", ".edt"}) {
            const QString from = s.table(Text("mail") + ext);
            const QString to = s.table(Text("bank") + ext);
            if (byRename) {
                const QString copy = to + QStringLiteral(".new");
                QVERIFY(QFile::copy(from, copy));
                QVERIFY(::rename(QFile::encodeName(copy).constData(), QFile::encodeName(to).constData()) == 0);
            } else {
                QFile source(from), target(to);
                QVERIFY(source.open(QIODevice::ReadOnly) && target.open(QIODevice::WriteOnly | QIODevice::Truncate));
                QVERIFY(target.write(source.readAll()) >= 0);
            }
        }
        const Snapshot files = snapshot(s.dir.nativeFile(""));
        const qsizetype logged = test::logMessages().size();

        const bool succeeded = runTableOp(op);

        const Tables onDisk = s.tablesOnDisk();
        QCOMPARE(onDisk.value("bank"), before.value("mail"));  // still a readable copy of mail
        QVERIFY(!succeeded);
        QCOMPARE(test::logMessages().size(), logged + 1);
        QCOMPARE(snapshot(s.dir.nativeFile("")), files);

        // The rest of the program works on.
        showCategory("mail");
        fillBoxes("mail-new", "pw", "note");
        addEntry();
        QCOMPARE(test::logMessages().last(), kAdded);
        signOut();
        setTextOf(c().signInPasswordBox, kPassword);
        signIn();
        QCOMPARE(heldTables().value("bank"), before.value("mail"));
        QCOMPARE(heldTables().value("mail").size(), before.value("mail").size() + 1);
    }

    // UserConfig.ini on a disk that fills up at every point of its replacement: registration
    // and password change say that they failed, the registry keeps every byte, and a retry
    // once there is room succeeds.
    void registryWriteThatFailsPartWayChangesNothing_data() {
        QTest::addColumn<bool>("change");
        QTest::newRow("registration") << false;
        QTest::newRow("password change") << true;
    }
    void registryWriteThatFailsPartWayChangesNothing() {
        QFETCH(bool, change);
        test::TempProgramDir dir;
        test::ScriptedMessageService service;
        QVERIFY(writeStoredCredential("zoe", "zoe-value"));
        const VaultKey key = VaultKey::generate();
        QVERIFY(writeUserCredential(kUser, kPassword, key));
        QVERIFY(makeDirectory(dir.file(kUser)));
        QVERIFY(writeStoredCredential("mia", "mia-value"));
        const QString registry = dir.nativeFile("UserConfig.ini");

        QDialog dialog;
        QLineEdit boxes[6];
        const AccountControls controls{&dialog, &boxes[0], &boxes[1], &boxes[2], &boxes[3], &boxes[4], &boxes[5]};
        const auto attempt = [&] {
            if (change) {
                setTextOf(controls.changeAccountBox, kUser);
                setTextOf(controls.oldPasswordBox, kPassword);
                setTextOf(controls.newPasswordBox, "新的-Pw-2"_t);
                changePassword(controls);
            } else {
                setTextOf(controls.accountBox, "新用户"_t);
                setTextOf(controls.passwordBox, "pw-3");
                setTextOf(controls.confirmBox, "pw-3");
                registerUser(controls);
            }
        };
        const Text failure = change ? kChangeFailure : kRegisterFailure;
        const Text success = change ? "修改成功！"_t : "注册成功！"_t;
        const qint64 size = QFileInfo(registry).size();
        // Argon2id runs for every attempt: a few limits, from nothing to one byte short of the
        // new file (which is at least as long as the old one), cover the temporary file failing at its start, in its middle and at its end.
        const QList<rlim_t> limits = {0, 1, static_cast<rlim_t>(size / 2), static_cast<rlim_t>(size - 1)};
        for (const rlim_t limit : limits) {
            QFile in(registry);
            QVERIFY(in.open(QIODevice::ReadOnly));
            const Text bytes = in.readAll();
            in.close();
            service.messages.clear();
            {
                DiskFullAt full(limit);
                QVERIFY(full.ok());
                attempt();
            }
            const QByteArray at = "limit " + QByteArray::number(static_cast<qulonglong>(limit));
            QVERIFY2(service.messages == QList<Text>{failure}, at.constData());
            QFile again(registry);
            QVERIFY(again.open(QIODevice::ReadOnly));
            QVERIFY2(again.readAll() == bytes, at.constData());
            QVERIFY2(QDir(dir.nativeFile("")).entryList(QDir::Files | QDir::Hidden) ==
                         QStringList{QStringLiteral("UserConfig.ini")},
                     at.constData());
            QVERIFY2(openVaultKey(readStoredCredential(kUser), kPassword, kUser).isValid(), at.constData());
        }
        service.messages.clear();
        attempt();
        QCOMPARE(service.messages, QList<Text>{success});
        if (change)
            QVERIFY(openVaultKey(readStoredCredential(kUser), "新的-Pw-2"_t, kUser).isValid());
        else
            QCOMPARE(listUserNames(), (QList<Text>{"zoe", kUser, "mia", "新用户"_t}));
        QCOMPARE(readStoredCredential("zoe"), Text("zoe-value"));
        QCOMPARE(readStoredCredential("mia"), Text("mia-value"));
    }

    // The program folder cannot be written: registration and password change fail with their
    // message and write nothing. By the immutable attribute where the file system has it, and
    // by the fault hook (binding root everywhere).
    void readOnlyProgramFolderRefusesRegistryWrites_data() {
        QTest::addColumn<FolderFault>("fault");
        QTest::newRow("immutable folder") << FolderFault::Immutable;
        QTest::newRow("folder refusing new files") << FolderFault::Refused;
    }
    void readOnlyProgramFolderRefusesRegistryWrites() {
        QFETCH(FolderFault, fault);
        test::TempProgramDir dir;
        test::ScriptedMessageService service;
        QVERIFY(writeUserCredential(kUser, kPassword, VaultKey::generate()));
        QVERIFY(makeDirectory(dir.file(kUser)));
        const Snapshot files = snapshot(dir.nativeFile(""));
        QDialog dialog;
        QLineEdit boxes[6];
        const AccountControls controls{&dialog, &boxes[0], &boxes[1], &boxes[2], &boxes[3], &boxes[4], &boxes[5]};
        setTextOf(controls.accountBox, "bob");
        setTextOf(controls.passwordBox, "pw");
        setTextOf(controls.confirmBox, "pw");
        setTextOf(controls.changeAccountBox, kUser);
        setTextOf(controls.oldPasswordBox, kPassword);
        setTextOf(controls.newPasswordBox, "other");
        {
            std::optional<ReadOnlyFolder> immutable;
            std::optional<test::RefusedFolder> refused;
            if (fault == FolderFault::Immutable) {
                immutable.emplace(dir.nativeFile(""));
                if (!immutable->ok())
                    QSKIP("this file system cannot make a folder read-only for root");
            } else {
                refused.emplace(dir.nativeFile(""));
            }
            registerUser(controls);
            changePassword(controls);
        }
        QCOMPARE(service.messages, (QList<Text>{kRegisterFailure, kChangeFailure}));
        QCOMPARE(snapshot(dir.nativeFile("")), files);
        registerUser(controls);
        changePassword(controls);
        QCOMPARE(service.messages, (QList<Text>{kRegisterFailure, kChangeFailure, "注册成功！"_t, "修改成功！"_t}));
    }

    // A user of the older registry form signs in while the disk is full: the upgrade of the
    // stored value cannot be written, so nobody is signed in and the registry keeps its bytes.
    void legacyUpgradeOnAFullDiskSignsNobodyIn() {
        test::TempProgramDir dir;
        test::ScriptedMessageService service;
        const Text legacy = sealText(sealText(kPassword, Text(MasterKey)), kUser);
        QVERIFY(writeStoredCredential(kUser, legacy));
        QVERIFY(makeDirectory(dir.file(kUser)));
        const Snapshot files = snapshot(dir.nativeFile(""));
        MainWindow window;
        loadUserList();
        setTextOf(c().signInPasswordBox, kPassword);
        {
            DiskFullAt full(0);
            QVERIFY(full.ok());
            signIn();
        }
        QCOMPARE(service.messages,
                 QList<Text>{"数据库："_t + dir.path() + pathSeparator() + "UserConfig.ini   出现错误！"_t});
        QVERIFY(shared().currentUser.userName.isEmpty());
        QCOMPARE(snapshot(dir.nativeFile("")), files);
        signIn();
        QCOMPARE(shared().currentUser.userName, kUser);
        QVERIFY(readStoredCredential(kUser).startsWith("NV2$"));
    }
};

QTEST_MAIN(FailureInjectionTest)
#include "test_failure_injection.moc"
