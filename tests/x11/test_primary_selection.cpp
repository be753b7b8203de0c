// The X11 primary selection, on a real X server (the offscreen platform has none): a box's
// selection is published there without any copy. The password box's never stays; Norvik's own
// goes after the clipboard wait and at sign-out; another program's is never touched.
// Runs under xvfb-run on the xcb platform (see tests/CMakeLists.txt).
#include "SignedInSession.h"

#include "handlers/Controls.h"
#include "handlers/SignIn.h"
#include "vault/Session.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <sodium.h>

#include <cstdio>

using namespace norvik;

namespace {

const char kHoldSelection[] = "--hold-selection";
const QString kOthersText = QStringLiteral("another program's selection");

QClipboard* clipboard() {
    return QGuiApplication::clipboard();
}

// What another X client gets when it pastes the primary selection now. Norvik's own selection is
// read without the X server, so ownership is reported beside it.
struct Primary {
    bool ours;
    QString text;
};
Primary primary() {
    return {clipboard()->ownsSelection(), clipboard()->text(QClipboard::Selection)};
}

// The other program: holds `text` as the primary selection until it is ended.
int holdSelection(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    clipboard()->setText(QString::fromUtf8(argv[2]), QClipboard::Selection);
    if (!clipboard()->ownsSelection())
        return 1;
    std::puts("ready");
    std::fflush(stdout);
    return app.exec();
}

// A signed-in user with an entry's account and password in the boxes, the clipboard wait given
// in seconds, the window shown and active.
struct SelectionSession : test::SignedInSession {
    explicit SelectionSession(int clearSeconds = 30) {
        QVERIFY(ready());
        QVERIFY(test::writeFileBytes(dir.nativeFile("UserConfig.ini"), "[alice]\r\npwd=x\r\nclipboardClearSeconds=" +
                                                                           Text::number(clearSeconds) + "\r\n"));
        account()->setText(QStringLiteral("acct-name-1"));
        password()->setText(QStringLiteral("pw-secret-1"));
        Session::instance().begin(userName, Text());
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        if (clipboard()->ownsSelection())
            clipboard()->clear(QClipboard::Selection);
    }
    ~SelectionSession() { Session::instance().end(); }

    static QLineEdit* account() { return mainControls().entryAccountBox; }
    static QLineEdit* password() { return mainControls().entryPasswordBox; }
    QWindow* handle() const { return window->windowHandle(); }
    // A point of the box in the window's coordinates, `x` pixels from its left edge.
    QPoint at(const QWidget* box, int x) const { return box->mapTo(window.get(), QPoint(x, box->height() / 2)); }

    // Selects part of the box's text the way the row names, through the window as the X server's
    // events arrive.
    void select(QLineEdit* box, const QString& gesture) {
        box->setFocus();
        box->deselect();
        box->setCursorPosition(0);
        if (gesture == QStringLiteral("drag")) {
            QTest::mousePress(handle(), Qt::LeftButton, {}, at(box, 4));
            QTest::mouseMove(handle(), at(box, 60));
            QTest::mouseRelease(handle(), Qt::LeftButton, {}, at(box, 60));
        } else if (gesture == QStringLiteral("double click")) {
            QTest::mouseDClick(handle(), Qt::LeftButton, {}, at(box, 8));
        } else if (gesture == QStringLiteral("Shift+Right")) {
            for (int i = 0; i < 3; ++i)
                QTest::keyClick(handle(), Qt::Key_Right, Qt::ShiftModifier);
        } else if (gesture == QStringLiteral("Shift+End")) {
            QTest::keyClick(handle(), Qt::Key_End, Qt::ShiftModifier);
        } else if (gesture == QStringLiteral("select all")) {
            QTest::keyClick(handle(), Qt::Key_A, Qt::ControlModifier);
        }
    }
};

}  // namespace

class PrimarySelectionTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY(sodium_init() >= 0);
        // On any other platform every check below would hold for want of a selection.
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(clipboard()->supportsSelection());
    }

    void cleanup() {
        if (other_.state() != QProcess::NotRunning) {
            other_.kill();
            other_.waitForFinished();
        }
    }

    // The account box publishes as every box does, which shows each gesture reaches the
    // selection; the password box's selection is gone before anyone can paste it.
    void onlyThePasswordBoxKeepsOutOfTheSelection_data() {
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<bool>("passwordBox");
        for (const char* gesture : {"drag", "double click", "Shift+Right", "Shift+End", "select all"}) {
            QTest::addRow("account box, %s", gesture) << QString::fromLatin1(gesture) << false;
            QTest::addRow("password box, %s", gesture) << QString::fromLatin1(gesture) << true;
        }
    }
    void onlyThePasswordBoxKeepsOutOfTheSelection() {
        QFETCH(QString, gesture);
        QFETCH(bool, passwordBox);
        SelectionSession s;
        QLineEdit* box = passwordBox ? s.password() : s.account();

        s.select(box, gesture);

        QVERIFY(box->hasSelectedText());  // the box still shows what was selected
        const Primary now = primary();
        if (passwordBox) {
            QVERIFY(!now.ours);
            QVERIFY2(now.text.isEmpty(), qPrintable(now.text));
        } else {
            QVERIFY(now.ours);
            QCOMPARE(now.text, box->selectedText());
        }
        QCOMPARE(box->echoMode(), QLineEdit::Normal);
    }

    // Norvik's own selection goes at the end of the clipboard wait and at sign-out; another
    // program's stays.
    void theSelectionIsClearedOnlyWhileNorvikOwnsIt_data() {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<bool>("othersSelection");
        for (const char* ending : {"wait", "sign-out"}) {
            QTest::addRow("%s, Norvik's selection", ending) << QString::fromLatin1(ending) << false;
            QTest::addRow("%s, another program's selection", ending) << QString::fromLatin1(ending) << true;
        }
    }
    void theSelectionIsClearedOnlyWhileNorvikOwnsIt() {
        QFETCH(QString, ending);
        QFETCH(bool, othersSelection);
        SelectionSession s(1);
        // A copy of the password starts the wait; selected from code, so nothing is published.
        s.password()->selectAll();
        QTest::keyClick(s.password(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(clipboard()->text(), QStringLiteral("pw-secret-1"));

        QString expected;
        if (othersSelection) {
            other_.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kHoldSelection), kOthersText});
            QVERIFY(other_.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(other_.canReadLine(), 20000);
            QTRY_VERIFY(!clipboard()->ownsSelection());
            expected = kOthersText;
        } else {
            s.select(s.account(), QStringLiteral("drag"));
            QVERIFY(primary().ours);
        }
        QVERIFY(!primary().text.isEmpty());

        if (ending == QStringLiteral("wait")) {
            QTRY_VERIFY_WITH_TIMEOUT(clipboard()->text().isEmpty(), 10000);  // the wait is over
        } else {
            signOut();
        }
        const Primary now = primary();
        QVERIFY(!now.ours);
        QCOMPARE(now.text, expected);
    }

private:
    QProcess other_;
};

int main(int argc, char** argv) {
    if (argc == 3 && qstrcmp(argv[1], kHoldSelection) == 0)
        return holdSelection(argc, argv);
    QApplication app(argc, argv);
    PrimarySelectionTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_primary_selection.moc"
