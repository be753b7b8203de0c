// Crash durability of the whole program. A child process (this executable again, in child mode)
// builds the real MainWindow on the offscreen platform, signs in and runs the real handlers at
// random: register a user, change a password (which moves the user's tables to a new vault key),
// add, modify and delete entries, add and delete categories (both into the recycle bin), restore
// from the bin, and have the bin purged by a sign-in after the clock has moved past its days. It
// writes "S <operation>" before each and "D" once the handler has reported success the way the
// user would see it. The parent kills it with SIGKILL at a random moment, 200 times in all, and
// after each kill finishes what a sign-in finishes (a category move cut short) and reads the files
// with a fresh store: every operation that reported success is there, the one in flight is there
// entirely or not at all, nothing is doubled and nothing else changed, in the tables and in the
// bin alike.
#include "ScriptedMessageService.h"
#include "SetupChecks.h"
#include "TempProgramDir.h"
#include "crypto/CredentialSeal.h"
#include "handlers/Registration.h"
#include "handlers/SignIn.h"
#include "store/UserRegistry.h"
#include "crypto/VaultKey.h"
#include "handlers/Controls.h"
#include "store/SharedState.h"
#include "platform/FileSystem.h"
#include "ui/AccountWindow.h"
#include "ui/MainWindow.h"
#include "handlers/Categories.h"
#include "handlers/EntryEditing.h"
#include "handlers/EntryList.h"
#include "store/PasswordChange.h"
#include "store/RecordStore.h"
#include "platform/Clock.h"
#include "vault/RecycleBin.h"
#include "vault/Session.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QTableView>
#include <QTest>
#include <algorithm>
#include <QThread>
#include <cstdlib>
#include <cstring>
#include <sodium.h>
#include <unistd.h>

using namespace norvik;

namespace {

const char* const kChildDirVar = "NORVIK_CRASH_CHILD_DIR";
const char* const kChildSeedVar = "NORVIK_CRASH_CHILD_SEED";
const char* const kChildLogVar = "NORVIK_CRASH_CHILD_LOG";
const char* const kChildBobVar = "NORVIK_CRASH_CHILD_BOB_PASSWORD";
const char* const kChildEpochVar = "NORVIK_CRASH_CHILD_EPOCH";

// The child's clock stands still within a run, at a time that moves 31 days with every purge
// that has happened: a purge then empties the whole bin, and a later run never sees items from
// the future.
QDateTime clockAtEpoch(int epoch) {
    return QDateTime(QDate(2026, 1, 1), QTime(12, 0)).addDays(31LL * epoch);
}

constexpr int kKills = 200;
constexpr int kMaxRegistrations = 4;
constexpr int kMaxRows = 30;

// alice signs in and keeps the categories; bob's password is changed; new users register.
// Both start with cheap sealing so that signing in and checking cost little; every value the
// handlers write uses the program's own cost.
const Text kAlice = "alice";
const Text kAlicePassword = "alice-Pw-1";
const Text kBob = "bob";

Text accountOf(const Text& token) {
    return "a" + token;
}
Text passwordOf(const Text& token) {
    return "p" + token;
}
Text noteOf(const Text& token) {
    // Some notes span pages, so a change writes more than one page.
    return token.endsWith('0') ? Text(3000, 'n') + token : "note\r\n" + token;
}

MainControls& c() {
    return mainControls();
}

QList<Text> categoryItems() {
    QList<Text> items;
    for (int i = 0; i < c().categoryList->count(); ++i)
        items.append(fromQString(c().categoryList->item(i)->text()));
    return items;
}

int logLines() {
    return static_cast<int>(c().activityLog->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts).size());
}

Text lastLogMessage() {
    const QStringList lines = c().activityLog->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines.isEmpty() ? Text() : fromQString(lines.last().mid(lines.last().indexOf(QLatin1Char(']')) + 1));
}

// One line per write() on an O_APPEND descriptor, so a kill never leaves half a line that
// looks whole.
// Picks an item of the bin that can go back (a category only while no category has its name):
// op becomes "R <id> E <category> <account>" or "R <id> K <name>". False when there is none.
bool restorableItem(QRandomGenerator& rng, const QList<Text>& categories, QByteArray& op) {
    std::vector<BinRow> rows;
    if (!readBin(recordStore(), kAlice, rows))
        return false;
    // A category deleted twice under one name stands twice in the bin; the parent's model tells
    // them apart by name only, so neither is picked.
    QMap<Text, int> namesInBin;
    for (const BinRow& r : rows)
        if (r.wholeCategory)
            ++namesInBin[r.category];
    std::erase_if(rows, [&](const BinRow& r) {
        return r.wholeCategory && (categories.contains(r.category) || namesInBin.value(r.category) > 1);
    });
    if (rows.empty())
        return false;
    const BinRow& r = rows[static_cast<std::size_t>(rng.bounded(static_cast<int>(rows.size())))];
    op =
        "R " + QByteArray::number(r.id) + (r.wholeCategory ? " K " + r.category : " E " + r.category + " " + r.account);
    wipeBinRows(rows);
    return true;
}

void logLine(int fd, const QByteArray& line) {
    const QByteArray withEnd = line + '\n';
    if (::write(fd, withEnd.constData(), static_cast<size_t>(withEnd.size())) != withEnd.size())
        std::_Exit(4);
}

[[noreturn]] void runChild(const Text& dir, quint32 seed, const QString& logPath, const Text& bobPassword, int epoch) {
    QFile log(logPath);
    if (!log.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        std::_Exit(2);
    const int fd = log.handle();
    const auto fail = [fd](const QByteArray& what) {
        logLine(fd, "F " + what);
        std::_Exit(5);
    };
    setProgramDirectory(dir);
    setDataDirectory(dir);
    setClockForTest([epoch] { return clockAtEpoch(epoch); });
    test::ScriptedMessageService service;
    MainWindow window;
    loadUserList();
    setTextOf(c().signInPasswordBox, kAlicePassword);
    signIn();
    if (shared().currentUser.userName != kAlice)
        fail("sign-in");
    logLine(fd, "R");

    QRandomGenerator rng(seed);
    int registrations = static_cast<int>(listUserNames().size()) - 2;
    for (int n = 0;; ++n) {
        const Text token = QByteArray::number(seed) + "x" + QByteArray::number(n);
        const QList<Text> categories = categoryItems();
        const Text category =
            categories.isEmpty() ? Text() : categories[rng.bounded(static_cast<int>(categories.size()))];
        if (!category.isEmpty())
            showCategory(category);
        const int rows = c().entryList->model()->rowCount();
        const int pick = static_cast<int>(rng.bounded(100));
        service.messages.clear();
        const int logged = logLines();
        QByteArray op;
        bool ok = false;
        if (category.isEmpty() || (pick < 6 && categories.size() < 6)) {
            const Text name = "c" + QByteArray::number(seed) + "_" + QByteArray::number(n);
            op = "C " + name;
            logLine(fd, "S " + op);
            service.scriptInputs({name});
            addCategory();
            ok = categoryItems().contains(name) && service.messages.isEmpty();
        } else if (pick < 9 && categories.size() > 1) {
            op = "K " + category;
            logLine(fd, "S " + op);
            deleteCategory();
            ok = !categoryItems().contains(category);
        } else if (pick < 12 && registrations < kMaxRegistrations) {
            const Text name = "u" + token;
            op = "U " + name + " " + passwordOf(token);
            logLine(fd, "S " + op);
            shared().accountWindowMode = 0;
            AccountWindow account;
            setTextOf(account.controls().accountBox, name);
            setTextOf(account.controls().passwordBox, passwordOf(token));
            setTextOf(account.controls().confirmBox, passwordOf(token));
            registerUser(account.controls());
            ok = service.messages == QList<Text>{"注册成功！"_t};
            ++registrations;
        } else if (pick < 14) {
            op = "P " + kBob + " " + passwordOf(token);
            logLine(fd, "S " + op);
            shared().accountWindowMode = 1;
            AccountWindow account;
            setTextOf(account.controls().changeAccountBox, kBob);
            setTextOf(account.controls().oldPasswordBox, bobPassword);
            setTextOf(account.controls().newPasswordBox, passwordOf(token));
            changePassword(account.controls());
            ok = service.messages == QList<Text>{"修改成功！"_t};
            // One change per run: the next needs the password the parent has confirmed.
            if (ok) {
                logLine(fd, "D");
                for (;;)
                    QThread::sleep(1);
            }
        } else if (pick < 20 && restorableItem(rng, categories, op)) {
            logLine(fd, "S " + op);
            const QList<QByteArray> parts = op.split(' ');
            Text restored;
            ok = restoreBinItem(recordStore(), kAlice, parts[1].toLongLong(), Text(), kAlice, restored).ok();
            Session::instance().noteCategoriesChanged(restored);
            reloadCategories(shared().currentUser);
            showSelectedCategory();
        } else if (pick < 22) {
            op = "G";
            logLine(fd, "S " + op);
            // Past the bin's days, then a sign-in: it purges what is older.
            setClockForTest([epoch] { return clockAtEpoch(epoch + 1); });
            signOut();
            setTextOf(c().signInPasswordBox, kAlicePassword);
            signIn();
            ok = shared().currentUser.userName == kAlice && binItemCount(recordStore(), kAlice) == 0;
            if (ok) {
                // The next purge needs the clock the parent has confirmed.
                logLine(fd, "D");
                for (;;)
                    QThread::sleep(1);
            }
        } else if (rows == 0 || (pick < 55 && rows < kMaxRows)) {
            op = "A " + category + " " + token;
            logLine(fd, "S " + op);
            setTextOf(c().entryAccountBox, accountOf(token));
            setTextOf(c().entryPasswordBox, passwordOf(token));
            setTextOf(c().entryNoteBox, noteOf(token));
            addEntry();
            ok = logLines() == logged + 1 && lastLogMessage() == "数据写入成功！"_t;
        } else if (pick < 80) {
            const int row = static_cast<int>(rng.bounded(rows));
            op = "M " + category + " " + shared().entryCache[static_cast<size_t>(row)].account + " " + token;
            logLine(fd, "S " + op);
            c().entryList->selectRow(row);
            showSelectedEntry();
            setTextOf(c().entryAccountBox, accountOf(token));
            setTextOf(c().entryPasswordBox, passwordOf(token));
            setTextOf(c().entryNoteBox, noteOf(token));
            modifyEntry();
            ok = logLines() == logged && service.messages.isEmpty();
        } else {
            const int row = static_cast<int>(rng.bounded(rows));
            op = "X " + category + " " + shared().entryCache[static_cast<size_t>(row)].account;
            logLine(fd, "S " + op);
            c().entryList->selectRow(row);
            showSelectedEntry();
            deleteEntry();
            ok = logLines() == logged && service.messages.isEmpty();
        }
        if (!ok)
            fail(op + " " + lastLogMessage() + " " + service.messages.join(' '));
        logLine(fd, "D");
    }
}

struct Entry {
    Text account, password, note;
};

Entry entryOf(const Text& token) {
    return Entry{accountOf(token), passwordOf(token), noteOf(token)};
}

struct World {
    QList<Text> users;
    QMap<Text, Text> passwords;
    QMap<Text, QList<Entry>> tables;  // alice's categories
    // alice's recycle bin: deleted entries by their category, deleted categories by name.
    QList<std::pair<Text, Entry>> binnedEntries;
    QList<std::pair<Text, QList<Entry>>> binnedCategories;
    int epoch = 0;              // purges done
    QList<QByteArray> applied;  // for a failure's message

    qsizetype find(const Text& table, const Text& account) const {
        const QList<Entry>& rows = tables[table];
        for (qsizetype i = 0; i < rows.size(); ++i)
            if (rows[i].account == account)
                return i;
        return -1;
    }

    // Applies one logged operation; false for one that cannot apply. Entries are named by
    // their account, which every operation makes unique.
    bool apply(const QList<QByteArray>& op) {
        const QByteArray kind = op.value(0);
        if (kind == "C" && op.size() == 2 && !tables.contains(op[1])) {
            tables.insert(op[1], {});
        } else if (kind == "K" && op.size() == 2 && tables.contains(op[1])) {
            binnedCategories.append({op[1], tables.take(op[1])});
        } else if (kind == "R" && op.size() == 5 && op[2] == "E") {
            const auto found = std::find_if(binnedEntries.begin(), binnedEntries.end(), [&](const auto& e) {
                return e.first == op[3] && e.second.account == op[4];
            });
            if (found == binnedEntries.end())
                return false;
            tables[op[3]].append(found->second);  // the category is made again when it is gone
            binnedEntries.erase(found);
        } else if (kind == "R" && op.size() == 4 && op[2] == "K" && !tables.contains(op[3])) {
            const auto found = std::find_if(binnedCategories.begin(), binnedCategories.end(),
                                            [&](const auto& e) { return e.first == op[3]; });
            if (found == binnedCategories.end())
                return false;
            tables.insert(op[3], found->second);
            binnedCategories.erase(found);
        } else if (kind == "G" && op.size() == 1) {
            binnedEntries.clear();
            binnedCategories.clear();
            ++epoch;
        } else if (kind == "U" && op.size() == 3 && !users.contains(op[1])) {
            users.append(op[1]);
            passwords.insert(op[1], op[2]);
        } else if (kind == "P" && op.size() == 3 && users.contains(op[1])) {
            passwords.insert(op[1], op[2]);
        } else if (kind == "A" && op.size() == 3 && tables.contains(op[1])) {
            tables[op[1]].append(entryOf(op[2]));
        } else if (kind == "M" && op.size() == 4 && tables.contains(op[1]) && find(op[1], op[2]) >= 0) {
            Entry& e = tables[op[1]][find(op[1], op[2])];
            const Entry changed = entryOf(op[3]);
            e = changed;
        } else if (kind == "X" && op.size() == 3 && tables.contains(op[1]) && find(op[1], op[2]) >= 0) {
            binnedEntries.append({op[1], tables[op[1]].takeAt(find(op[1], op[2]))});
        } else {
            return false;
        }
        applied.append(op.join(' '));
        return true;
    }
};

using Rows = QList<QList<Text>>;

// A table's rows on disk are exactly the expected entries, in order.
bool matchRows(const QList<Entry>& expected, const Rows& disk) {
    if (expected.size() != disk.size())
        return false;
    for (qsizetype i = 0; i < expected.size(); ++i)
        if (disk[i] != QList<Text>{expected[i].account, expected[i].password, expected[i].note})
            return false;
    return true;
}

struct Stats {
    QMap<QByteArray, int> byKind;  // completed operations by their letter
    int completed = 0;             // operations that reported success
    int interrupted = 0;           // kills in the middle of an operation
    int inFlightApplied = 0;       // ... whose operation is found whole on disk
};

}  // namespace

class CrashDurabilityTest : public QObject {
    Q_OBJECT

    // The key each user's stored value opened to, with that value: Argon2id runs again only
    // when a value has changed.
    QMap<Text, std::pair<Text, QByteArray>> keys_;
    VaultKey aliceKey_;

    // The vault key of a user's stored value under password, as raw bytes ("" when it does not open).
    QByteArray keyBytes(const Text& user, const Text& password) {
        const Text value = readStoredCredential(user) + '\n' + password;
        if (keys_.contains(user) && keys_[user].first == value)
            return keys_[user].second;
        const VaultKey key = openVaultKey(readStoredCredential(user), password, user);
        if (!key.isValid())
            return {};
        const QByteArray bytes(reinterpret_cast<const char*>(key.data()), VaultKey::kSize);
        keys_[user] = {value, bytes};
        return bytes;
    }

    // alice's tables as a fresh store reads them; a table that does not open under her name
    // appears as one row holding the store's text.
    QMap<Text, Rows> aliceTables(const Text& folder) {
        QMap<Text, Rows> tables;
        QList<Text> files;
        listFiles(folder, "*.edb", files, false);
        RecordStore store;
        store.setVaultKey(aliceKey_.clone());
        for (const Text& file : files) {
            const Text name = file.left(file.indexOf('.'));
            if (const Outcome opened = store.openTable(folder + pathSeparator() + file, name, kAlice); !opened) {
                tables.insert(name, {{"<cannot open>", opened.text}});
                continue;
            }
            Rows rows;
            (void)store.firstRecord();
            for (int n = store.recordCount(); n > 0; --n) {
                rows.append({store.readField("账号"_t), store.readField("密码"_t), store.readField("备注"_t)});
                (void)store.nextRecord();
            }
            tables.insert(name, rows);
        }
        return tables;
    }

    // bob's one table as a fresh store reads it under the key his password opens.
    Rows bobRows(const test::TempProgramDir& dir, const Text& password) {
        const QByteArray key = keyBytes(kBob, password);
        RecordStore store;
        store.setVaultKey(VaultKey::fromBytes(reinterpret_cast<const unsigned char*>(key.constData()),
                                              static_cast<std::size_t>(key.size())));
        if (const Outcome opened = store.openTable(dir.file("bob/mail.edb"_t), "mail"_t, kBob); !opened)
            return {{"<cannot open>", opened.text}};
        Rows rows;
        (void)store.firstRecord();
        for (int n = store.recordCount(); n > 0; --n) {
            rows.append({store.readField("账号"_t), store.readField("密码"_t), store.readField("备注"_t)});
            (void)store.nextRecord();
        }
        return rows;
    }

    // Does the world match the files?
    bool matches(const World& world, const test::TempProgramDir& dir) {
        if (listUserNames() != world.users)
            return false;
        for (const Text& user : world.users)
            if (keyBytes(user, world.passwords.value(user)).isEmpty())
                return false;
        const QMap<Text, Rows> disk = aliceTables(dir.file(kAlice));
        if (disk.keys() != world.tables.keys())
            return false;
        for (auto it = world.tables.cbegin(); it != world.tables.cend(); ++it)
            if (!matchRows(it.value(), disk.value(it.key())))
                return false;
        return binMatches(world);
    }

    // What the world expects beside what the files hold, for a failure's message.
    QString describe(const World& world, const test::TempProgramDir& dir) {
        QString out = QStringLiteral("expected tables:");
        for (auto it = world.tables.cbegin(); it != world.tables.cend(); ++it)
            out += QStringLiteral(" %1(%2)").arg(toQString(it.key())).arg(it.value().size());
        out += QStringLiteral(" bin:");
        for (const auto& [c, e] : world.binnedEntries)
            out += QStringLiteral(" E:%1/%2").arg(toQString(c), toQString(e.account));
        for (const auto& [c, e] : world.binnedCategories)
            out += QStringLiteral(" K:%1(%2)").arg(toQString(c)).arg(e.size());
        out += QStringLiteral("\nfound tables:");
        const QMap<Text, Rows> disk = aliceTables(dir.file(kAlice));
        for (auto it = disk.cbegin(); it != disk.cend(); ++it)
            out += QStringLiteral(" %1(%2)").arg(toQString(it.key())).arg(it.value().size());
        out += QStringLiteral(" bin:");
        RecordStore store;
        store.setVaultKey(aliceKey_.clone());
        std::vector<BinRow> rows;
        const Outcome read = readBin(store, kAlice, rows);
        if (!read)
            out += QStringLiteral(" <") + toQString(read.text) + QStringLiteral(">");
        for (const BinRow& r : rows)
            out += r.wholeCategory ? QStringLiteral(" K:%1(%2)").arg(toQString(r.category)).arg(r.entryCount)
                                   : QStringLiteral(" E:%1/%2").arg(toQString(r.category), toQString(r.account));
        wipeBinRows(rows);
        for (auto it = world.tables.cbegin(); it != world.tables.cend(); ++it)
            if (!matchRows(it.value(), disk.value(it.key()))) {
                out += QStringLiteral("\ntable %1 differs: expected").arg(toQString(it.key()));
                for (const Entry& e : it.value())
                    out += QStringLiteral(" %1/%2").arg(toQString(e.account), toQString(e.password));
                out += QStringLiteral(", found");
                for (const QList<Text>& r : disk.value(it.key()))
                    out += QStringLiteral(" %1/%2").arg(toQString(r.value(0)), toQString(r.value(1)));
            }
        if (!binMatches(world))
            out += QStringLiteral("\nthe bin differs");
        out += QStringLiteral("\napplied:");
        for (const QByteArray& op : world.applied)
            out += QStringLiteral(" [") + QString::fromUtf8(op) + QStringLiteral("]");
        return out;
    }

    // alice's bin holds exactly the world's deleted entries and categories, each once.
    bool binMatches(const World& world) {
        RecordStore store;
        store.setVaultKey(aliceKey_.clone());
        std::vector<BinRow> rows;
        if (!readBin(store, kAlice, rows))
            return false;
        QList<QList<Text>> onDisk, expected;
        for (const BinRow& r : rows)
            onDisk.append(r.wholeCategory ? QList<Text>{"K", r.category, Text::number(r.entryCount)}
                                          : QList<Text>{"E", r.category, r.account, r.password, r.note});
        for (const auto& [category, e] : world.binnedEntries)
            expected.append({"E", category, e.account, e.password, e.note});
        for (const auto& [name, entries] : world.binnedCategories)
            expected.append({"K", name, Text::number(entries.size())});
        std::sort(onDisk.begin(), onDisk.end());
        std::sort(expected.begin(), expected.end());
        wipeBinRows(rows);
        return onDisk == expected;
    }

private slots:
    void initTestCase() {
        // Cheap sealing, in the parent and in every child: the registry is not what is killed here.
        setPwhashParamsForTest(PwhashParams{1, 8192});
        const QString dir = qEnvironmentVariable(kChildDirVar);
        if (!dir.isEmpty())
            runChild(fromQString(dir), static_cast<quint32>(qEnvironmentVariableIntValue(kChildSeedVar)),
                     qEnvironmentVariable(kChildLogVar), fromQString(qEnvironmentVariable(kChildBobVar)),
                     qEnvironmentVariableIntValue(kChildEpochVar));
        QVERIFY(sodium_init() >= 0);
    }

    void everyReportedOperationSurvivesAKill() {
        test::TempProgramDir dir;
        World world;
        // alice with one category of three entries, bob with one entry; sealed cheaply.
        aliceKey_ = VaultKey::generate();
        const VaultKey bobKey = VaultKey::generate();
        const Text bobPassword = "bob-Pw-0";
        QVERIFY(writeStoredCredential(kAlice, sealVaultKey(kAlicePassword, kAlice, aliceKey_, PwhashParams{1, 8192})));
        QVERIFY(writeStoredCredential(kBob, sealVaultKey(bobPassword, kBob, bobKey, PwhashParams{1, 8192})));
        world.users = {kAlice, kBob};
        world.passwords = {{kAlice, kAlicePassword}, {kBob, bobPassword}};
        const std::vector<FieldDef> schema{
            {"账号"_t, 10, 30}, {"密码"_t, 10, 30}, {"备注"_t, 12, 20}, {"ID"_t, 10, 30}};
        const auto makeTable = [&](const Text& user, const VaultKey& key, const Text& name,
                                   const QList<Text>& tokens) -> bool {
            SETUP_VERIFY(makeDirectory(dir.file(user)));
            RecordStore store;
            store.setVaultKey(key.clone());
            const Text path = dir.file(user + '/' + name + ".edb");
            SETUP_VERIFY(store.createTable(path, schema));
            SETUP_VERIFY(store.openTable(path, name, Text()));
            SETUP_VERIFY(store.setTablePassword(user));
            for (const Text& token : tokens) {
                const Entry e = entryOf(token);
                SETUP_VERIFY(store.addRecord({e.account, e.password, e.note, "100000000000" + token}));
            }
            return true;
        };
        QVERIFY(makeTable(kAlice, aliceKey_, "bank", {"1", "2", "3"}));
        QVERIFY(makeTable(kBob, bobKey, "mail", {"9"}));
        world.tables.insert("bank", {entryOf("1"), entryOf("2"), entryOf("3")});
        const Entry bobEntry = entryOf("9");

        // NORVIK_CRASH_SEED repeats a run that failed.
        const quint32 baseSeed = qEnvironmentVariableIsSet("NORVIK_CRASH_SEED")
                                     ? static_cast<quint32>(qEnvironmentVariableIntValue("NORVIK_CRASH_SEED"))
                                     : QRandomGenerator::global()->generate() % 1000000;
        qInfo("seed %u", baseSeed);
        QRandomGenerator delays(baseSeed);
        Stats stats;
        for (int round = 0; round < kKills; ++round) {
            const QString logPath = dir.nativeFile("crash-log-" + QByteArray::number(round));
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QString::fromLatin1(kChildDirVar), toQString(dir.path()));
            env.insert(QString::fromLatin1(kChildSeedVar), QString::number(baseSeed + static_cast<quint32>(round)));
            env.insert(QString::fromLatin1(kChildLogVar), logPath);
            env.insert(QString::fromLatin1(kChildBobVar), toQString(world.passwords.value(kBob)));
            env.insert(QString::fromLatin1(kChildEpochVar), QString::number(world.epoch));
            QProcess child;
            child.setProcessEnvironment(env);
            child.setProgram(QCoreApplication::applicationFilePath());
            child.setStandardOutputFile(QProcess::nullDevice());
            child.setStandardErrorFile(dir.nativeFile("crash-err-" + QByteArray::number(round)));
            child.start();
            QVERIFY(child.waitForStarted());
            // Once it has signed in, let it work for a random while, then kill it.
            QElapsedTimer waited;
            waited.start();
            while (QFileInfo(logPath).size() == 0 && waited.elapsed() < 60000 && child.state() == QProcess::Running)
                QThread::msleep(2);
            // Every tenth round waits longer, so that the slow operations (a password change
            // seals the new key and every table anew) also complete now and then.
            QThread::msleep(round % 10 == 9 ? 1000 + delays.bounded(3000) : delays.bounded(600));
            QVERIFY2(child.state() == QProcess::Running, "the child ended on its own");
            child.kill();
            QVERIFY(child.waitForFinished());

            QFile log(logPath);
            QVERIFY(log.open(QIODevice::ReadOnly));
            QList<QByteArray> lines = log.readAll().split('\n');
            lines.removeLast();  // empty, or a line the kill cut off
            QVERIFY2(lines.value(0) == "R", "the child did not sign in");
            QList<QByteArray> pending;
            for (const QByteArray& line : lines.mid(1)) {
                QVERIFY2(!line.startsWith("F "), line.constData());
                if (line.startsWith("S ")) {
                    QVERIFY(pending.isEmpty());
                    pending = line.mid(2).split(' ');
                } else {
                    QCOMPARE(line, QByteArray("D"));
                    const bool applied = world.apply(pending);
                    if (!applied)
                        qInfo("%s", qPrintable(describe(world, dir)));
                    QVERIFY2(applied, pending.join(' ').constData());
                    ++stats.byKind[pending[0]];
                    pending.clear();
                    ++stats.completed;
                }
            }

            // The files hold the reported operations, and the one in flight whole or not at all.
            if (!pending.isEmpty())
                ++stats.interrupted;
            // A password change cut short: the old password still signs in to what is under the old
            // key and is told the change is pending, or, once bob's table has moved, is refused; it
            // never finishes the change. The new password finishes it.
            if (!pending.isEmpty() && pending[0] == "P" && !readPendingChange(kBob).isEmpty()) {
                RecordStore store;
                {
                    const SignInOpening old = openForSignIn(store, kBob, world.passwords.value(kBob));
                    QVERIFY2((old.outcome == SignInOpening::Outcome::Opened &&
                              old.pending == SignInOpening::Pending::AwaitsNewPassword) ||
                                 old.outcome == SignInOpening::Outcome::KeyMismatch,
                             "the old password finished or lost a pending change");
                    QVERIFY(!readPendingChange(kBob).isEmpty());
                }
                const SignInOpening opened = openForSignIn(store, kBob, Text(pending.value(2)));
                QCOMPARE(opened.outcome, SignInOpening::Outcome::Opened);
                QCOMPARE(opened.pending, SignInOpening::Pending::Finished);
                QVERIFY(world.apply(pending));
                pending.clear();
                ++stats.inFlightApplied;
            }
            // What the next sign-in does first: a category move cut short is finished.
            {
                RecordStore store;
                store.setVaultKey(aliceKey_.clone());
                QVERIFY(finishBinMoves(store, kAlice, kAlice));
            }
            if (!matches(world, dir)) {
                if (pending.isEmpty())
                    qInfo("%s", qPrintable(describe(world, dir)));
                QVERIFY2(
                    !pending.isEmpty(),
                    qPrintable(QStringLiteral("round %1: the files differ from the reported operations").arg(round)));
                World with = world;
                QVERIFY2(with.apply(pending), pending.join(' ').constData());
                if (!matches(with, dir))
                    qInfo("%s", qPrintable(describe(world, dir)));
                QVERIFY2(matches(with, dir),
                         qPrintable(QStringLiteral("round %1: the files hold neither state around %2")
                                        .arg(round)
                                        .arg(QString::fromUtf8(pending.join(' ')))));
                world = with;
                ++stats.inFlightApplied;
            }
            // Whatever key bob's password opens now, his table is under it and whole.
            QCOMPARE(bobRows(dir, world.passwords.value(kBob)),
                     (Rows{{bobEntry.account, bobEntry.password, bobEntry.note}}));
        }
        qInfo("%d kills, %d operations completed, %d kills inside an operation (%d found whole on disk)", kKills,
              stats.completed, stats.interrupted, stats.inFlightApplied);
        qInfo("completed: %d registrations, %d password changes, %d categories added, %d deleted, "
              "%d entries added, %d modified, %d deleted, %d restored, %d purges",
              stats.byKind.value("U"), stats.byKind.value("P"), stats.byKind.value("C"), stats.byKind.value("K"),
              stats.byKind.value("A"), stats.byKind.value("M"), stats.byKind.value("X"), stats.byKind.value("R"),
              stats.byKind.value("G"));
        QVERIFY(stats.completed > kKills);
        QVERIFY(stats.byKind.value("U") > 0 && stats.byKind.value("P") > 0);
        QVERIFY(stats.interrupted > kKills / 2);
    }
};

QTEST_MAIN(CrashDurabilityTest)
#include "test_crash_durability.moc"
