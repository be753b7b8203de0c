/*
 * Tests how copied secrets reach the system clipboard and how they leave it again. CopySession
 * signs a user in with a chosen clear wait, stores two bank entries and selects the first one.
 * With that setup, copyAccount, copyPassword and copyNote put acct-1, pw-secret-1 or note-1 on the
 * clipboard. Each test then drives time, sign-out, program exit or another program's writes, and
 * checks both the clipboard text and the hint format. Content counts as the program's own only
 * while it carries the hint, so foreign text is left alone, even when it is the same text.
 */
#include "SignedInSession.h"
#include "desktop/Clipboard.h"
#include "handlers/Controls.h"
#include "handlers/EntryList.h"
#include "handlers/SignIn.h"
#include "store/SharedState.h"
#include "vault/Session.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTest>
#include <sodium.h>

using namespace norvik;

namespace {

// Format whose value "secret" marks copied secrets; the checks below look for it to tell the
// program's content from anyone else's.
const QString kHint = QStringLiteral("x-kde-passwordManagerHint");

QClipboard* clipboard() {
    return QGuiApplication::clipboard();
}

// A signed-in user whose category "bank" lists one entry, with the clipboard wait given (in
// seconds, as stored in UserConfig.ini) and the session's watch started as sign-in starts it.
struct CopySession : test::SignedInSession {
    // The ini section is the user name, with a password line followed by the wait. The tests use
    // 30 for a long wait, 1 for a short one and 0 to turn the timed clear off.
    explicit CopySession(int clearSeconds) {
        QVERIFY(test::writeFileBytes(dir.nativeFile("UserConfig.ini"), "[alice]\r\npwd=x\r\nclipboardClearSeconds=" +
                                                                           Text::number(clearSeconds) + "\r\n"));
        QVERIFY(addCategories({"bank"}));
        QVERIFY(store("bank", {"acct-1", "pw-secret-1", "note-1", "1"}));
        QVERIFY(store("bank", {"acct-2", "pw-secret-2", "note-2", "2"}));
        reloadEntries("bank", false);
        // Row 0 is acct-1, so every copy in these tests takes the first entry's fields.
        test::pickRow(0);
        // Starts the session the way sign-in does, so the clearing rules apply as in real use.
        Session::instance().begin(userName, Text());
        // A known starting text, so no test sees what a previous test left on the clipboard.
        clipboard()->setText(QStringLiteral("before"));
    }
    // Ends the session after each test, so the next CopySession starts from a fresh one.
    ~CopySession() { Session::instance().end(); }
};

}  // namespace

class ClipboardTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(sodium_init() >= 0); }

    void secretsCarryTheHintFormats_data() {
        QTest::addColumn<bool>("windowsFormats");
        QTest::newRow("everywhere") << false;
        QTest::newRow("on Windows") << true;
    }
    // secretMimeData builds the data without touching the clipboard. On the Windows row each of
    // the three formats must hold a four-byte zero; elsewhere none of them may be present.
    void secretsCarryTheHintFormats() {
        QFETCH(bool, windowsFormats);
        const std::unique_ptr<QMimeData> data(secretMimeData("密码-1"_t, windowsFormats));

        QCOMPARE(data->text(), QString::fromUtf8("密码-1"));
        QCOMPARE(data->data(kHint), QByteArray("secret"));
        const QByteArray dwordZero(4, '\0');
        for (const char* name : {"ExcludeClipboardContentFromMonitorProcessing", "CanIncludeInClipboardHistory",
                                 "CanUploadToCloudClipboard"}) {
            QCOMPARE(data->hasFormat(windowsClipboardFormat(name)), windowsFormats);
            if (windowsFormats)
                QCOMPARE(data->data(windowsClipboardFormat(name)), dwordZero);
        }
        // Pins how a Windows format name is wrapped into a MIME type string.
        QCOMPARE(windowsClipboardFormat("CanUploadToCloudClipboard"),
                 QStringLiteral("application/x-qt-windows-mime;value=\"CanUploadToCloudClipboard\""));
    }

    // The three menu items put their field with the hint; no message, no log line.
    void copiesReachTheClipboardWithTheHint_data() {
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("expected");
        QTest::newRow("复制账号") << 0 << QStringLiteral("acct-1");
        QTest::newRow("复制密码") << 1 << QStringLiteral("pw-secret-1");
        QTest::newRow("复制备注") << 2 << QStringLiteral("note-1");
    }
    void copiesReachTheClipboardWithTheHint() {
        QFETCH(int, field);
        QFETCH(QString, expected);
        CopySession s(30);
        const QList<Text> logBefore = test::logMessages();

        // Table of the three copy handlers, indexed by the row's field number 0 to 2.
        void (*const copy[])() = {copyAccount, copyPassword, copyNote};
        copy[field]();

        const QMimeData* data = clipboard()->mimeData();
        QCOMPARE(data->text(), expected);
        QCOMPARE(data->data(kHint), QByteArray("secret"));
#if !defined(Q_OS_WIN)
        // Off Windows, the Windows-only formats must not reach the clipboard.
        QVERIFY(!data->hasFormat(windowsClipboardFormat("CanIncludeInClipboardHistory")));
#endif
        // A copy writes no log line; the whole log is compared with its earlier state.
        QCOMPARE(test::logMessages(), logBefore);
        QVERIFY(s.messages.messages.isEmpty());
    }

    void theClipboardIsClearedAfterTheWait() {
        CopySession s(1);
        copyPassword();
        QCOMPARE(clipboard()->text(), QStringLiteral("pw-secret-1"));
        // With a 1-second wait the clipboard should empty well within the 10-second polling limit.
        QTRY_VERIFY_WITH_TIMEOUT(clipboard()->text().isEmpty(), 10000);
    }

    void anotherProgramsContentIsNeverWiped() {
        CopySession s(1);
        copyPassword();
        // Replacing the clipboard drops the hint, so this text is not the program's to clear.
        clipboard()->setText(QStringLiteral("someone else's"));
        QTest::qWait(1600);  // past the wait
        QCOMPARE(clipboard()->text(), QStringLiteral("someone else's"));
        // Sign-out also leaves foreign content in place.
        signOut();
        QCOMPARE(clipboard()->text(), QStringLiteral("someone else's"));
    }

    void theSameTextWithoutTheHintIsNotOurs() {
        CopySession s(30);
        copyPassword();
        // Same text as the secret, but set without the hint, so sign-out must leave it.
        clipboard()->setText(QStringLiteral("pw-secret-1"));  // typed and copied elsewhere
        signOut();
        QCOMPARE(clipboard()->text(), QStringLiteral("pw-secret-1"));
    }

    void aNewCopyRestartsTheWait() {
        CopySession s(3);
        // Timeline with a 3-second wait: the account is copied at 0 s, the password at about 2 s,
        // and the check runs at about 3.5 s. Only the second copy's wait, which ends near 5 s,
        // still holds.
        copyAccount();
        QTest::qWait(2000);
        copyPassword();
        QTest::qWait(1500);  // the first copy's wait is over, the second's is not
        QCOMPARE(clipboard()->text(), QStringLiteral("pw-secret-1"));
        // The restarted wait then clears the clipboard.
        QTRY_VERIFY_WITH_TIMEOUT(clipboard()->text().isEmpty(), 10000);
    }

    void zeroSecondsNeverClearsByTime() {
        CopySession s(0);
        // A wait of 0 means no timed clear; this is checked 1.3 s later.
        copyPassword();
        QTest::qWait(1300);
        QCOMPARE(clipboard()->text(), QStringLiteral("pw-secret-1"));
        signOut();  // sign-out still does
        QVERIFY(clipboard()->text().isEmpty());
    }

    // After sign-out a secret copied from a box waits as long as anyone's does by default, not
    // as long as the last user chose.
    void aSignedOutUsersWaitIsNotKept() {
        CopySession s(1);
        signOut();
        // Copied after sign-out, when the signed-out user's 1-second wait no longer applies.
        copySecret("typed-after-sign-out"_t);
        QTest::qWait(1600);
        // Still there 1.6 s later, so the 1-second wait was not reused.
        QCOMPARE(clipboard()->text(), QStringLiteral("typed-after-sign-out"));
        // Clears explicitly, without waiting out the default wait.
        clearSecretFromClipboard();
        QVERIFY(clipboard()->text().isEmpty());
    }

    void signOutClearsAtOnce() {
        CopySession s(30);
        copyNote();
        signOut();
        QVERIFY(clipboard()->text().isEmpty());
        const QMimeData* left = clipboard()->mimeData();
        // Either nothing is left on the clipboard, or what is left carries no hint.
        QVERIFY(!left || !left->hasFormat(kHint));
    }

    void programExitClearsAtOnce() {
        CopySession s(30);
        copyPassword();
        // What QCoreApplication emits as the program ends.
        QVERIFY(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
        QVERIFY(clipboard()->text().isEmpty());
    }
};

QTEST_MAIN(ClipboardTest)
#include "test_clipboard.moc"
