// A vault in from a KDBX file and out to one: which category an entry lands in and what its note
// says, what is left out and counted, and that history, times and the recycle bin go both ways.
#include "../transfer/KdbxSamples.h"
#include "StoreRecords.h"
#include "TempProgramDir.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "store/CategoryLayout.h"
#include "store/RecordStore.h"
#include "store/UserRegistry.h"
#include "vault/CategoryTables.h"
#include "vault/KdbxTransfer.h"
#include "vault/RecycleBin.h"

#include <QFile>
#include <QTest>

using namespace norvik;

Q_DECLARE_METATYPE(norvik::kdbx::Entry)

namespace {

using Rows = QList<QList<Text>>;

const QDateTime kNow = test::utc(1700000000);

kdbx::Entry entry(const Text& title, const Text& user, const Text& password, const Text& notes = Text()) {
    kdbx::Entry e;
    e.title = title;
    e.userName = user;
    e.password = password;
    e.notes = notes;
    e.created = test::utc(1000);
    e.modified = test::utc(2000);
    return e;
}

kdbx::Group group(const Text& name, const QList<kdbx::Entry>& entries, const QList<kdbx::Group>& groups = {}) {
    kdbx::Group g;
    g.name = name;
    g.entries = entries;
    g.groups = groups;
    return g;
}

// The users' folders with a store open under one vault key, and a clock that stands still.
struct Vault {
    test::TempProgramDir dir;
    RecordStore store;

    Vault() {
        setClockForTest([] { return kNow; });
        store.setVaultKey(test::keyFilledWith(7));
    }
    ~Vault() { setClockForTest({}); }

    Text folder(const Text& user) {
        if (!directoryExists(dir.file(user)))
            (void)makeDirectory(dir.file(user));
        return userDirectoryOf(user);
    }
    KdbxImport import(const kdbx::Database& database, const Text& user = "alice") {
        return importKdbxDatabase(store, folder(user), user, database);
    }
    // Account, password and note of each record, the ID left out (it is new).
    Rows recordsOf(const Text& category, const Text& user = "alice") {
        if (!store.selectTable(categoryRecordFile(folder(user), category)))
            return {{"no table"}};
        Rows rows = test::currentRecords(store);
        for (QList<Text>& row : rows)
            row.removeLast();
        return rows;
    }
    bool pickFirst(const Text& category, const Text& user = "alice") {
        return store.selectTable(categoryRecordFile(folder(user), category)).ok() && store.firstRecord().ok();
    }
};

kdbx::Database databaseOf(const QList<kdbx::Group>& groups, const QList<kdbx::Entry>& rootEntries = {}) {
    kdbx::Database database;
    database.root = group("Root"_t, rootEntries, groups);
    return database;
}

}  // namespace

class KdbxTransferTest : public QObject {
    Q_OBJECT

private slots:
    // The note an entry gets: "标题：" only when the title tells the entry apart from its account
    // and from its notes' first line; then "网址：", the custom fields, the notes, with CR LF.
    void noteLines_data() {
        QTest::addColumn<kdbx::Entry>("given");
        QTest::addColumn<Text>("note");
        kdbx::Entry full = entry("工作邮箱"_t, "li@example.cn"_t, "p"_t, "第一行\n第二行\r第三行"_t);
        full.url = "https://mail.example.cn"_t;
        full.fields = {{"安全问题"_t, "母亲的名字"_t, true}, {"空的"_t, Text(), false}, {"PIN"_t, "12\n34"_t, false}};
        QTest::newRow("all lines") << full
                                   << "标题：工作邮箱\r\n网址：https://mail.example.cn\r\n安全问题：母亲的名字\r\n"
                                      "PIN：12\r\n34\r\n第一行\r\n第二行\r\n第三行"_t;
        QTest::newRow("title is the account") << entry("li"_t, "li"_t, "p"_t, "备注"_t) << "备注"_t;
        QTest::newRow("title is the notes' first line")
            << entry("银行卡"_t, "li"_t, "p"_t, "银行卡\r\n尾号 1234"_t) << "银行卡\r\n尾号 1234"_t;
        QTest::newRow("title only in part the first line")
            << entry("银行"_t, "li"_t, "p"_t, "银行卡"_t) << "标题：银行\r\n银行卡"_t;
        QTest::newRow("no title, no notes") << entry(Text(), "li"_t, "p"_t) << Text();
        QTest::newRow("title alone") << entry("论坛"_t, Text(), "p"_t) << "标题：论坛"_t;
    }
    void noteLines() {
        QFETCH(kdbx::Entry, given);
        QFETCH(Text, note);
        Vault v;
        const KdbxImport result = v.import(databaseOf({group("组"_t, {given})}));
        QCOMPARE(result.categories.size(), 1);
        QVERIFY(result.categories[0].outcome);
        QCOMPARE(v.recordsOf("组"_t), (Rows{{given.userName, given.password, note}}));
    }

    // The category is the last part of the group path, made a valid name as for CSV; entries of
    // the root go to a category named after it; a group that differs only in letter case from an
    // existing category goes into it.
    void categories() {
        Vault v;
        QVERIFY(createCategoryTable(v.store, v.folder("alice"), "Email"_t, "alice"_t));
        const kdbx::Database database = databaseOf(
            {group("工作"_t, {entry("a"_t, "a"_t, "1"_t)},
                   {group("邮箱"_t, {entry("b"_t, "b"_t, "2"_t)}), group("email"_t, {entry("c"_t, "c"_t, "3"_t)})}),
             group("2026 账号"_t, {entry("d"_t, "d"_t, "4"_t)})},
            {entry("e"_t, "e"_t, "5"_t)});
        const KdbxImport result = v.import(database);
        QList<Text> names;
        for (const CategoryImport& c : result.categories) {
            QVERIFY2(c.outcome, c.outcome.text.constData());
            names << c.name;
        }
        QCOMPARE(names, (QList<Text>{"Root"_t, "工作"_t, "邮箱"_t, "Email"_t, "_2026_账号"_t}));
        QCOMPARE(v.recordsOf("邮箱"_t), (Rows{{"b"_t, "2"_t, Text()}}));
        QCOMPARE(v.recordsOf("Email"_t), (Rows{{"c"_t, "3"_t, Text()}}));
        QCOMPARE(v.recordsOf("Root"_t), (Rows{{"e"_t, "5"_t, Text()}}));
    }

    // Left out and counted: the file's recycle bin with its subgroups, duplicates of entries
    // already there or earlier in the file. Attachments are left out and named; their entries
    // come in.
    void skipped() {
        Vault v;
        QVERIFY(createCategoryTable(v.store, v.folder("alice"), "邮箱"_t, "alice"_t));
        QVERIFY(v.store.addRecords({{"old"_t, "pw"_t, Text(), "1"_t}}));
        kdbx::Entry withFiles = entry("附件"_t, "files"_t, "x"_t);
        withFiles.attachmentNames = {"身份证.jpg"_t, "key.txt"_t};
        kdbx::Group bin = group("回收站"_t, {entry("gone"_t, "gone"_t, "g"_t)},
                                {group("旧的"_t, {entry("gone2"_t, "gone2"_t, "g"_t)})});
        bin.isRecycleBin = true;
        const kdbx::Database database =
            databaseOf({group("邮箱"_t, {entry("old"_t, "old"_t, "pw"_t), entry("new"_t, "new"_t, "pw"_t),
                                         entry("new"_t, "new"_t, "pw"_t), withFiles}),
                        bin});
        const KdbxImport result = v.import(database);
        QCOMPARE(result.binEntries, 2);
        QCOMPARE(result.attachmentNames, (QList<Text>{"身份证.jpg"_t, "key.txt"_t}));
        QCOMPARE(result.categories.size(), 1);
        QCOMPARE(result.categories[0].added, 2);
        QCOMPARE(result.categories[0].duplicates, 2);
        QCOMPARE(v.recordsOf("邮箱"_t),
                 (Rows{{"old"_t, "pw"_t, Text()}, {"new"_t, "pw"_t, Text()}, {"files"_t, "x"_t, "标题：附件"_t}}));
        QVERIFY(!fileExists(categoryRecordFile(v.folder("alice"), "回收站"_t)));
        QVERIFY(!fileExists(categoryRecordFile(v.folder("alice"), "旧的"_t)));
    }

    // History comes in oldest first with each version's times, up to the store's limit (the
    // newest kept); the password changed when the first version with today's password was
    // written, or when the entry was made.
    void historyAndTimes() {
        kdbx::Entry v1 = entry("t"_t, "u1"_t, "A"_t), v2 = v1, v3 = v1, now = v1;
        v1.modified = test::utc(1100);
        v2.password = "B"_t;
        v2.modified = test::utc(1200);
        v3.userName = "u3"_t;
        v3.password = "B"_t;
        v3.modified = test::utc(1300);
        now.userName = "u4"_t;
        now.password = "B"_t;
        now.notes = "t"_t;
        now.modified = test::utc(1400);
        now.history = {v1, v2, v3};
        kdbx::Entry untouched = entry("x"_t, "x"_t, "same"_t);
        untouched.history = {entry("x"_t, "x0"_t, "same"_t)};
        kdbx::Entry timeless = entry("y"_t, "y"_t, "y"_t);
        timeless.created = QDateTime();
        timeless.modified = QDateTime();

        Vault v;
        v.store.setHistoryLimit(2);
        QVERIFY(v.import(databaseOf({group("组"_t, {now, untouched, timeless})})).categories[0].outcome);
        QVERIFY(v.pickFirst("组"_t));
        QCOMPARE(v.store.readTimes(), (RecordTimes{1000, 1400, 1200, false, false, false}));
        std::vector<RecordVersion> versions;
        QVERIFY(v.store.readHistory(versions));
        QCOMPARE(versions.size(), std::size_t{2});
        const Text id = v.store.readField(idFieldName());
        QCOMPARE(versions[0].values, (std::vector<Text>{"u1"_t, "B"_t, "标题：t"_t, id}));
        QCOMPARE(versions[0].times, (RecordTimes{1000, 1200, 1200, false, false, false}));
        QCOMPARE(versions[1].values, (std::vector<Text>{"u3"_t, "B"_t, "标题：t"_t, id}));
        QCOMPARE(versions[1].times, (RecordTimes{1000, 1300, 1200, false, false, false}));
        QCOMPARE(v.store.readField(noteFieldName()), "t"_t);

        QVERIFY(v.store.nextRecord());
        QCOMPARE(v.store.readTimes(), (RecordTimes{1000, 2000, 1000, false, false, false}));
        QVERIFY(v.store.nextRecord());
        const std::int64_t at = kNow.toSecsSinceEpoch();
        QCOMPARE(v.store.readTimes(), RecordTimes::at(at));
    }

    // Every category as a group under a root named after the user, title = account, with times
    // and history; the recycle bin as the file's recycle-bin group, a group per category in it.
    void exportMapping() {
        Vault v;
        const Text folder = v.folder("张三"_t);
        QVERIFY(createCategoryTable(v.store, folder, "邮箱"_t, "张三"_t));
        QVERIFY(v.store.addRecords({{"li"_t, "pw1"_t, "第一行\r\n第二行"_t, "1"_t}, {"gone"_t, "g"_t, Text(), "2"_t}}));
        QVERIFY(v.store.firstRecord());
        QVERIFY(v.store.writeFields({{passwordFieldName(), "pw2"_t}}));
        QVERIFY(createCategoryTable(v.store, folder, "银行"_t, "张三"_t));
        QVERIFY(v.store.selectTable(categoryRecordFile(folder, "邮箱"_t)));
        QVERIFY(binEntries(
            v.store, "张三"_t, [&] { return v.store.readField(accountFieldName()) == "gone"_t; }, 30));

        kdbx::Database database;
        const KdbxExport result = exportKdbxDatabase(v.store, folder, "张三"_t, database);
        QVERIFY(result.bin);
        QCOMPARE(result.entries, 1);
        QCOMPARE(result.binEntries, 1);
        QCOMPARE(database.root.name, "张三"_t);
        const kdbx::Group* mail = test::groupAt(database.root, {"邮箱"_t});
        QVERIFY(mail);
        QVERIFY(test::groupAt(database.root, {"银行"_t}));
        QCOMPARE(mail->entries.size(), 1);
        const kdbx::Entry& li = mail->entries[0];
        QCOMPARE(li.title, "li"_t);
        QCOMPARE(li.userName, "li"_t);
        QCOMPARE(li.password, "pw2"_t);
        QCOMPARE(li.notes, "第一行\n第二行"_t);  // as the format's programs write it
        QCOMPARE(li.created, kNow);
        QCOMPARE(li.modified, kNow);
        QCOMPARE(li.history.size(), 1);
        QCOMPARE(li.history[0].password, "pw1"_t);
        const kdbx::Group* bin = test::groupAt(database.root, {"回收站"_t});
        QVERIFY(bin && bin->isRecycleBin);
        const kdbx::Entry* gone = test::entryTitled(test::groupAt(database.root, {"回收站"_t, "邮箱"_t}), "gone"_t);
        QVERIFY(gone);
        QCOMPARE(gone->password, "g"_t);
    }

    // Export, write, read and import into another user: the same entries, history and times,
    // and no "标题：" line, since the title is the account.
    void roundTrip() {
        Vault v;
        const Text from = v.folder("alice"), to = v.folder("bob");
        QVERIFY(createCategoryTable(v.store, from, "邮箱"_t, "alice"_t));
        QVERIFY(v.store.addRecords({{"li"_t, "旧"_t, "备注"_t, "1"_t}, {Text(), "only"_t, Text(), "2"_t}}));
        QVERIFY(v.store.firstRecord());
        setClockForTest([] { return kNow.addSecs(60); });
        QVERIFY(v.store.writeFields({{passwordFieldName(), "新"_t}}));
        setClockForTest([] { return kNow.addSecs(120); });
        QVERIFY(v.store.writeFields({{noteFieldName(), "备注\r\n二"_t}}));

        kdbx::Database database;
        QVERIFY(exportKdbxDatabase(v.store, from, "alice"_t, database).bin);
        const QString path = v.dir.nativeFile("out.kdbx");
        const kdbx::Credentials key{"口令"_t, std::nullopt};
        QVERIFY(writeKdbxFile(path, database, key, test::cheapOptions()));
        QFile file(path);
        QCOMPARE(int(file.permissions() & 0x7077), int(QFile::ReadOwner | QFile::WriteOwner));  // owner, group, other
        QVERIFY(file.open(QIODevice::ReadOnly));
        kdbx::Database read;
        QVERIFY(kdbx::read(file.readAll(), key, read));

        const KdbxImport result = importKdbxDatabase(v.store, to, "bob"_t, read);
        QCOMPARE(result.binEntries, 0);
        QCOMPARE(v.recordsOf("邮箱"_t, "alice"_t), v.recordsOf("邮箱"_t, "bob"_t));
        const auto versionsOf = [&](const Text& user) {
            std::vector<RecordVersion> versions;
            if (!v.pickFirst("邮箱"_t, user) || !v.store.readHistory(versions))
                return std::pair<RecordTimes, QList<QList<Text>>>{};
            QList<QList<Text>> values;
            for (RecordVersion& version : versions) {
                version.values.pop_back();  // the ID
                values << QList<Text>(version.values.begin(), version.values.end());
            }
            return std::pair<RecordTimes, QList<QList<Text>>>{v.store.readTimes(), values};
        };
        const auto mine = versionsOf("alice"_t), theirs = versionsOf("bob"_t);
        QCOMPARE(theirs.first, mine.first);
        QCOMPARE(theirs.second, mine.second);
        QCOMPARE(theirs.second.size(), 2);
    }

    // A file that cannot be put in place leaves nothing behind.
    void writeFails() {
        Vault v;
        const QString path = v.dir.nativeFile("missing/out.kdbx");
        QVERIFY(!writeKdbxFile(path, databaseOf({}), {"p"_t, std::nullopt}, test::cheapOptions()));
        QVERIFY(!QFile::exists(path));
    }
};

QTEST_GUILESS_MAIN(KdbxTransferTest)
#include "test_kdbx_transfer.moc"
