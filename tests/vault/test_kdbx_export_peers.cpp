// Norvik's export as a phone app or another manager sees it: the file the vault writes, at the
// program's own cost, opens in keepassxc-cli (the password comes out right) and in pykeepass
// (groups, entries, history, recycle bin). The tools come from scripts/packages.txt.
#include "../transfer/PeerTools.h"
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

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace norvik;
using namespace norvik::test;

namespace {

// The literals here are UTF-8 Chinese text, so each is turned into a QString this way before it is
// searched for in tool output.
QString u(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// The user name also becomes the root group's name, which the pykeepass dump reports as "root".
const Text kUser = "张三"_t;
// Creation time of both records. The password change comes 100 seconds later, so the dump must
// show created 1600000000 and modified 1600000100.
const QDateTime kMade = QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC);

}  // namespace

class KdbxExportPeersTest : public QObject {
    Q_OBJECT

private:
    TempProgramDir dir_;
    RecordStore store_;
    // Path of the one exported file. initTestCase sets it, and both tool slots read it.
    QString path_;

private slots:
    // One vault exported once: 邮箱 with an entry changed once, 银行 empty, one entry in the bin.
    void initTestCase() {
        // The clock lambda captures now by reference, so moving now later changes the time stamped
        // on the writes that follow.
        QDateTime now = kMade;
        setClockForTest([&now] { return now; });
        store_.setVaultKey(keyFilledWith(3));
        QVERIFY(makeDirectory(dir_.file(kUser)));
        const Text folder = userDirectoryOf(kUser);
        QVERIFY(createCategoryTable(store_, folder, "银行"_t, kUser));
        QVERIFY(createCategoryTable(store_, folder, "邮箱"_t, kUser));
        QVERIFY(store_.addRecords({{"li@example.cn"_t, "旧密码"_t, "第一行\r\n第二行"_t, "1"_t},
                                   {"gone"_t, "回收站里的密码"_t, Text(), "2"_t}}));
        QVERIFY(store_.firstRecord());
        now = kMade.addSecs(100);
        // The quote, angle bracket and ampersand check that the text survives the XML inside the
        // file.
        QVERIFY(store_.writeFields({{passwordFieldName(), "新密码 <&>\""_t}}));
        // Moves only the record with account gone into the recycle bin, where the peers should
        // find it under 回收站/邮箱.
        QVERIFY(binEntries(
            store_, kUser, [&] { return store_.readField(accountFieldName()) == "gone"_t; }, 30));
        // Restores the real clock. The stored times are already fixed by now.
        setClockForTest({});

        kdbx::Database database;
        const KdbxExport exported = exportKdbxDatabase(store_, folder, kUser, database);
        // Without a bin group, the recycle-bin checks in both tool slots would have nothing to
        // find.
        QVERIFY(exported.bin);
        path_ = dir_.nativeFile("导出.kdbx");
        // Password only, with no key file, so both tools are given just 口令.
        QVERIFY(writeKdbxFile(path_, database, {"口令"_t, std::nullopt}, kdbxExportOptions()));
        kdbx::wipe(database);
    }

    void opensInKeepassxc() {
        const QString cli = QStringLiteral("keepassxc-cli");
        const Run listed =
            run(cli, {QStringLiteral("ls"), QStringLiteral("-q"), QStringLiteral("-R"), path_}, "口令\n");
        QVERIFY2(listed.exitCode == 0, listed.err.constData());
        const QString listing = QString::fromUtf8(listed.out);
        // Groups are listed with a trailing slash and entries by their title.
        for (const char* expected : {"邮箱/", "li@example.cn", "银行/", "回收站/", "gone"})
            QVERIFY2(listing.contains(u(expected)), qPrintable(listing));

        const Run shown = run(
            cli, {QStringLiteral("show"), QStringLiteral("-q"), QStringLiteral("-s"), path_, u("邮箱/li@example.cn")},
            "口令\n");
        QVERIFY2(shown.exitCode == 0, shown.err.constData());
        const QString show = QString::fromUtf8(shown.out);
        // The CR LF stored in the note must come out as a plain LF.
        for (const char* expected :
             {"Title: li@example.cn", "UserName: li@example.cn", "Password: 新密码 <&>\"", "Notes: 第一行\n第二行"})
            QVERIFY2(show.contains(u(expected)), qPrintable(show));
    }

    void opensInPykeepass() {
        const Run dumped = run(kPython, {kScripts + QStringLiteral("/pykeepass_dump.py"), path_, u("口令")});
        QVERIFY2(dumped.exitCode == 0, dumped.err.constData());
        const QJsonObject json = QJsonDocument::fromJson(dumped.out).object();
        QCOMPARE(json.value(QStringLiteral("root")).toString(), u("张三"));
        QCOMPARE(json.value(QStringLiteral("recycleBin")).toString(), u("回收站"));
        QHash<QString, QJsonArray> entriesByGroup;
        for (const QJsonValue& group : json.value(QStringLiteral("groups")).toArray())
            entriesByGroup.insert(group[QStringLiteral("path")].toString(), group[QStringLiteral("entries")].toArray());
        // The empty string is the root group's path. The bin gets its own subgroup for each
        // category its entries came from.
        QCOMPARE(QSet<QString>(entriesByGroup.keyBegin(), entriesByGroup.keyEnd()),
                 (QSet<QString>{QString(), u("邮箱"), u("银行"), u("回收站"), u("回收站/邮箱")}));

        const QJsonArray mail = entriesByGroup.value(u("邮箱"));
        QCOMPARE(mail.size(), 1);
        const QJsonObject entry = mail[0].toObject();
        QCOMPARE(entry[QStringLiteral("title")].toString(), QStringLiteral("li@example.cn"));
        QCOMPARE(entry[QStringLiteral("username")].toString(), QStringLiteral("li@example.cn"));
        QCOMPARE(entry[QStringLiteral("password")].toString(), u("新密码 <&>\""));
        QCOMPARE(entry[QStringLiteral("notes")].toString(), u("第一行\n第二行"));
        QCOMPARE(entry[QStringLiteral("created")].toInt(), 1600000000);
        QCOMPARE(entry[QStringLiteral("modified")].toInt(), 1600000100);
        const QJsonArray history = entry[QStringLiteral("history")].toArray();
        QCOMPARE(history.size(), 1);
        QCOMPARE(history[0][QStringLiteral("password")].toString(), u("旧密码"));
        // The old version keeps the time it was last written, before the change at plus 100
        // seconds.
        QCOMPARE(history[0][QStringLiteral("modified")].toInt(), 1600000000);

        // An empty category still becomes a group, just with no entries.
        QVERIFY(entriesByGroup.value(u("银行")).isEmpty());
        const QJsonArray binned = entriesByGroup.value(u("回收站/邮箱"));
        QCOMPARE(binned.size(), 1);
        QCOMPARE(binned[0][QStringLiteral("password")].toString(), u("回收站里的密码"));
    }
};

QTEST_GUILESS_MAIN(KdbxExportPeersTest)
#include "test_kdbx_export_peers.moc"
