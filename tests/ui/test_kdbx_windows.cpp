// The windows of a KDBX import and export, driven as the user drives them: "导入…" with a file
// made by the engine here (a password, a key file, both, wrong ones), and "导出…" to a KDBX file
// that another user then imports.
#include "../transfer/KdbxSamples.h"
#include "SignedInSession.h"
#include "StoreRecords.h"

#include "crypto/CredentialSeal.h"
#include "crypto/VaultKey.h"
#include "handlers/ImportExport.h"
#include "platform/FileSystem.h"
#include "store/CategoryLayout.h"
#include "store/RecordStore.h"
#include "store/SharedState.h"
#include "store/UserRegistry.h"
#include "ui/KdbxWindows.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

using namespace norvik;

namespace {

const Text kPassword = "登录-Pw-1";
const QByteArray kKeyFile = "any file's bytes make a key\n";

// Calls act once with the window of that type as soon as it is shown.
template <class Window>
void whenShown(std::function<void(Window*)> act) {
    auto* timer = new QTimer(qApp);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* window = qobject_cast<Window*>(widget);
            if (window && window->isVisible()) {
                timer->deleteLater();
                timer->stop();
                act(window);
                return;
            }
        }
    });
    timer->start();
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A category's records as account, password, note (the ID left out), each with its times and
// history, for comparing one user's vault with another's.
struct Kept {
    QList<Text> values;
    RecordTimes times;
    QList<QList<Text>> history;
    QList<RecordTimes> historyTimes;
    bool operator==(const Kept&) const = default;
};

QList<Kept> keptIn(const Text& user, const Text& category) {
    RecordStore& store = recordStore();
    QList<Kept> all;
    if (!store.selectTable(categoryRecordFile(userDirectoryOf(user), category)))
        return all;
    std::vector<MovedRecord> records;
    if (!store.copyRecords(records))
        return all;
    for (MovedRecord& record : records) {
        Kept kept;
        kept.values = QList<Text>(record.values.begin(), record.values.end() - 1);
        kept.times = record.times;
        for (const RecordVersion& version : record.history) {
            kept.history << QList<Text>(version.values.begin(), version.values.end() - 1);
            kept.historyTimes << version.times;
        }
        all << kept;
        wipeMovedRecord(record);
    }
    return all;
}

void sealPassword(const Text& userName, const Text& password) {
    shared().currentUser.storedCredential = sealVaultKey(password, userName, VaultKey::generate());
    QVERIFY(!shared().currentUser.storedCredential.isEmpty());
}

}  // namespace

class KdbxWindowsTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { recordStore().closeAllTables(); }

    // A file made with a password, a key file or both opens with what it was made with (a blank
    // box with a key file is the key file alone); the window shows that it works while it reads.
    // The entries come in with their history; the bin's entry is left out and counted.
    void importOpensTheFile_data() {
        QTest::addColumn<bool>("madeWithPassword");
        QTest::addColumn<bool>("madeWithKeyFile");
        QTest::newRow("password") << true << false;
        QTest::newRow("key file alone") << false << true;
        QTest::newRow("both") << true << true;
    }
    void importOpensTheFile() {
        QFETCH(bool, madeWithPassword);
        QFETCH(bool, madeWithKeyFile);
        test::SignedInSession s;
        QVERIFY(s.ready());
        kdbx::Credentials key;
        if (madeWithPassword)
            key.password = "文件密码"_t;
        if (madeWithKeyFile)
            key.keyFile = kKeyFile;
        QByteArray file;
        QVERIFY(kdbx::write(test::sampleDatabase(), key, test::cheapOptions(), file));
        QVERIFY(writeFile(s.dir.nativeFile("in.kdbx"), file));
        QVERIFY(writeFile(s.dir.nativeFile("key.bin"), kKeyFile));
        s.messages.openFileAnswers = {s.dir.nativeFile("in.kdbx"),
                                      madeWithKeyFile ? s.dir.nativeFile("key.bin") : QString()};

        bool sawWork = false;
        whenShown<KdbxOpenWindow>([&](KdbxOpenWindow* window) {
            QVERIFY(window->passwordBox()->echoMode() == QLineEdit::Password);
            for (QWidget* control : window->findChildren<QWidget*>())
                QVERIFY2(!control->accessibleName().isEmpty(), qPrintable(control->objectName()));
            if (madeWithPassword)
                window->passwordBox()->setText(QString::fromUtf8("文件密码"));
            if (madeWithKeyFile)
                window->findChild<QPushButton*>(QStringLiteral("按钮1"))->click();  // "浏览…"
            window->openButton()->click();
            sawWork = window->isWorking() && window->busyBar()->isVisible() && !window->openButton()->isEnabled() &&
                      !window->passwordBox()->isEnabled();
        });
        importEntries();
        QVERIFY(sawWork);
        QCOMPARE(s.messages.messages, QList<Text>{});
        QCOMPARE(test::logMessages(),
                 (QList<Text>{"导入 邮箱：2条"_t, "导入完成：新增2条，跳过1条（回收站里的1条）"_t}));
        const QList<Kept> mail = keptIn(s.userName, "邮箱"_t);
        QCOMPARE(mail.size(), 2);
        QCOMPARE(mail[0].values[1], "新密码 <&>\""_t);
        QCOMPARE(mail[0].history, (QList<QList<Text>>{{"zhangsan@example.com"_t, "旧密码"_t, "旧备注"_t}}));
        QCOMPARE(mail[0].times.created, 1500000000);
        QCOMPARE(mail[0].times.modified, 1600000000);
    }

    // A wrong key, or a key file that cannot be read, shows why and leaves the window open for
    // another try; given up, nothing is written.
    void refusalsWriteNothing_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("keyFile");
        QTest::addColumn<bool>("wrongKey");
        QTest::newRow("wrong password") << QString::fromUtf8("错的") << QString() << true;
        QTest::newRow("blank password") << QString() << QString() << true;
        QTest::newRow("key file not needed") << QString::fromUtf8("文件密码") << QStringLiteral("key.bin") << true;
        QTest::newRow("key file missing") << QString::fromUtf8("文件密码") << QStringLiteral("nowhere.bin") << false;
    }
    void refusalsWriteNothing() {
        QFETCH(QString, password);
        QFETCH(QString, keyFile);
        QFETCH(bool, wrongKey);
        test::SignedInSession s;
        QVERIFY(s.ready());
        QByteArray file;
        QVERIFY(kdbx::write(test::sampleDatabase(), {"文件密码"_t, std::nullopt}, test::cheapOptions(), file));
        QVERIFY(writeFile(s.dir.nativeFile("in.kdbx"), file));
        QVERIFY(writeFile(s.dir.nativeFile("key.bin"), kKeyFile));
        s.messages.openFileAnswers = {s.dir.nativeFile("in.kdbx")};
        bool openAfterMessage = false;
        whenShown<KdbxOpenWindow>([&](KdbxOpenWindow* window) {
            s.messages.onMessage = [&, window](const Text&) {
                QTimer::singleShot(0, window, [&, window] {
                    openAfterMessage = window->isVisible() && window->openButton()->isEnabled();
                    window->cancelButton()->click();
                });
            };
            window->passwordBox()->setText(password);
            if (!keyFile.isEmpty())
                window->keyFileBox()->setText(s.dir.nativeFile(fromQString(keyFile)));
            window->openButton()->click();
        });
        importEntries();
        QVERIFY(openAfterMessage);
        QCOMPARE(s.messages.messages.size(), 1);
        if (wrongKey)
            QCOMPARE(s.messages.messages[0], kdbx::wrongKeyText());
        else
            QVERIFY(s.messages.messages[0].startsWith("无法读取密钥文件："_t));
        QCOMPARE(test::logMessages(), QList<Text>{});
        QVERIFY(categoryNamesIn(userDirectoryOf(s.userName)).isEmpty());
    }

    // "取消" while the file is read closes the window at once; the reader is left to finish, and
    // nothing comes in.
    void cancelWhileReading() {
        test::SignedInSession s;
        QVERIFY(s.ready());
        QByteArray file;
        QVERIFY(kdbx::write(test::sampleDatabase(), {"文件密码"_t, std::nullopt}, test::cheapOptions(), file));
        QVERIFY(writeFile(s.dir.nativeFile("in.kdbx"), file));
        s.messages.openFileAnswers = {s.dir.nativeFile("in.kdbx")};
        whenShown<KdbxOpenWindow>([](KdbxOpenWindow* window) {
            window->passwordBox()->setText(QString::fromUtf8("文件密码"));
            window->openButton()->click();
            QVERIFY(window->isWorking() && window->cancelButton()->isEnabled());
            window->cancelButton()->click();
        });
        importEntries();
        QTRY_COMPARE(KdbxOpenWindow::readersAlive(), 0);
        QCOMPARE(s.messages.messages, QList<Text>{});
        QCOMPARE(test::logMessages(), QList<Text>{});
        QVERIFY(categoryNamesIn(userDirectoryOf(s.userName)).isEmpty());
    }

    // Export under the login password, then import into another user: the same entries with
    // their history and times, and no "标题：" line, since every title is its account.
    void exportThenImportElsewhere() {
        QTemporaryDir outside;
        const QString path = outside.filePath(QStringLiteral("备份.kdbx"));
        QList<Kept> exported;
        {
            test::SignedInSession s;
            QVERIFY(s.ready());
            sealPassword(s.userName, kPassword);
            QVERIFY(s.addCategories({"邮箱"_t, "银行"_t}));
            QVERIFY(s.store("邮箱"_t, {"li@example.cn"_t, "旧密码"_t, "第一行\r\n第二行"_t, "1"_t}));
            QVERIFY(s.store("银行"_t, {"6222"_t, "123456"_t, Text(), "1"_t}));
            QVERIFY(recordStore().selectTable("邮箱"_t) && recordStore().firstRecord());
            QVERIFY(recordStore().writeFields({{passwordFieldName(), "新密码"_t}}));
            exported = keptIn(s.userName, "邮箱"_t) + keptIn(s.userName, "银行"_t);
            s.messages.passwordAnswers = {kPassword};
            s.messages.saveFileAnswers = {path};
            whenShown<KdbxPasswordWindow>([](KdbxPasswordWindow* window) {
                QVERIFY(!window->passwordBox()->isEnabled());
                QVERIFY(window->passwordBox()->echoMode() == QLineEdit::Password);
                QVERIFY(window->repeatBox()->echoMode() == QLineEdit::Password);
                for (QWidget* control : window->findChildren<QWidget*>())
                    QVERIFY2(!control->accessibleName().isEmpty(), qPrintable(control->objectName()));
                window->exportButton()->click();
            });
            exportEntries();
            QVERIFY(s.messages.questions.isEmpty());  // no plain-text warning
            QCOMPARE(s.messages.messages.size(), 1);
            QVERIFY(s.messages.messages[0].endsWith("这个文件由您的登录密码保护，打开它时请输入登录密码。"_t));
            QCOMPARE(int(QFile(path).permissions() & 0x7077), int(QFile::ReadOwner | QFile::WriteOwner));
        }
        recordStore().closeAllTables();
        test::SignedInSession other("bob");
        QVERIFY(other.ready());
        other.messages.openFileAnswers = {path};
        whenShown<KdbxOpenWindow>([](KdbxOpenWindow* window) {
            window->passwordBox()->setText(toQString(kPassword));
            window->openButton()->click();
        });
        importEntries();
        QCOMPARE(other.messages.messages, QList<Text>{});
        QCOMPARE(keptIn("bob"_t, "邮箱"_t) + keptIn("bob"_t, "银行"_t), exported);
        QCOMPARE(exported[0].history.size(), 1);
    }

    // A password of the user's own: the two boxes must match, and the file opens with it alone.
    void exportUnderOwnPassword() {
        test::SignedInSession s;
        QVERIFY(s.ready());
        sealPassword(s.userName, kPassword);
        QVERIFY(s.addCategories({"邮箱"_t}));
        QVERIFY(s.store("邮箱"_t, {"li"_t, "pw"_t, Text(), "1"_t}));
        const QString path = s.dir.nativeFile("own.kdbx");
        s.messages.passwordAnswers = {kPassword};
        s.messages.saveFileAnswers = {path};
        whenShown<KdbxPasswordWindow>([&](KdbxPasswordWindow* window) {
            window->ownPasswordBox()->click();
            window->passwordBox()->setText(QStringLiteral("own-1"));
            window->repeatBox()->setText(QStringLiteral("own-2"));
            window->exportButton()->click();  // refused: they differ
            QVERIFY(window->isVisible());
            window->exportButton()->click();  // refused again, the repeat box was kept
            window->repeatBox()->setText(QStringLiteral("own-1"));
            window->exportButton()->click();
        });
        exportEntries();
        QCOMPARE(s.messages.messages.size(), 3);
        QCOMPARE(s.messages.messages[0], "两次输入的密码不一致！"_t);
        QVERIFY(s.messages.messages[2].endsWith("这个文件由您另设的密码保护，打开它时请输入那个密码。"_t));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        kdbx::Database read;
        QCOMPARE(kdbx::read(bytes, {kPassword, std::nullopt}, read).kind, Outcome::Kind::WrongKey);
        QVERIFY(kdbx::read(bytes, {"own-1"_t, std::nullopt}, read));
        QCOMPARE(read.root.name, s.userName);
    }

    // A CSV name still means CSV, with its warning first; nothing asks for a file password.
    void csvNameMeansCsv() {
        test::SignedInSession s;
        QVERIFY(s.ready());
        sealPassword(s.userName, kPassword);
        QVERIFY(s.addCategories({"邮箱"_t}));
        s.messages.passwordAnswers = {kPassword};
        s.messages.saveFileAnswers = {s.dir.nativeFile("out.CSV")};
        s.messages.yesNoAnswers = {true};
        bool asked = false;
        whenShown<KdbxPasswordWindow>([&](KdbxPasswordWindow* window) {
            asked = true;
            window->reject();
        });
        exportEntries();
        QCOMPARE(s.messages.questions.size(), 1);
        QVERIFY(!asked);
        QVERIFY(QFile::exists(s.dir.nativeFile("out.CSV")));
    }
};

QTEST_MAIN(KdbxWindowsTest)
#include "test_kdbx_windows.moc"
