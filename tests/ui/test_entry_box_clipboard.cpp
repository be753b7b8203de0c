// Copy and cut in the entry boxes (account, password, note) follow the rules of the copy menu
// items: the hint formats, and clearing after the wait, at sign-out and at exit.
#include "SetupChecks.h"
#include "SignedInSession.h"

#include "desktop/Clipboard.h"
#include "handlers/Controls.h"
#include "handlers/EntryList.h"
#include "handlers/SignIn.h"
#include "ui/QtTexts.h"
#include "vault/Session.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>
#include <QTranslator>
#include <sodium.h>

using namespace norvik;

namespace {

const QString kHint = QStringLiteral("x-kde-passwordManagerHint");

QClipboard* clipboard() {
    return QGuiApplication::clipboard();
}

QString u(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// A signed-in user whose entry is shown in the boxes, with the clipboard wait given in seconds.
struct BoxSession : test::SignedInSession {
    explicit BoxSession(int clearSeconds = 30) {
        QVERIFY(ready());
        QVERIFY(test::writeFileBytes(dir.nativeFile("UserConfig.ini"), "[alice]\r\npwd=x\r\nclipboardClearSeconds=" +
                                                                           Text::number(clearSeconds) + "\r\n"));
        QVERIFY(addCategories({"bank"}));
        QVERIFY(store("bank", {"acct-name-1", "pw-secret-1", "note-1\r\n第二行"_t, "1"}));
        reloadEntries("bank", false);
        test::pickRow(0);
        Session::instance().begin(userName, Text());
        window->show();
        clipboard()->setText(QStringLiteral("before"));
    }
    ~BoxSession() { Session::instance().end(); }

    QWidget* box(const QString& name) const { return window->findChild<QWidget*>(name); }
};

// Selects `length` characters from `start` in a line box or the note box.
void selectIn(QWidget* box, int start, int length) {
    if (auto* line = qobject_cast<QLineEdit*>(box)) {
        line->setSelection(start, length);
        return;
    }
    auto* plain = qobject_cast<QPlainTextEdit*>(box);
    QTextCursor cursor = plain->textCursor();
    cursor.setPosition(start);
    cursor.setPosition(start + length, QTextCursor::KeepAnchor);
    plain->setTextCursor(cursor);
}

QString textIn(const QWidget* box) {
    if (const auto* line = qobject_cast<const QLineEdit*>(box))
        return line->text();
    return qobject_cast<const QPlainTextEdit*>(box)->toPlainText();
}

// Where the box's context menu comes from: the note box's viewport takes the mouse.
QWidget* menuTarget(QWidget* box) {
    if (auto* plain = qobject_cast<QPlainTextEdit*>(box))
        return plain->viewport();
    return box;
}

// Opens the box's context menu as a right click does (or the menu key, which goes to the box
// itself) and runs `inspect` on it while it is open. False when no menu came up or a check in
// `inspect` failed.
[[nodiscard]] bool withMenu(QWidget* box, const std::function<void(QMenu*)>& inspect, bool byKey = false) {
    QWidget* target = byKey ? box : menuTarget(box);
    const QPoint at(5, 5);
    QContextMenuEvent event(byKey ? QContextMenuEvent::Keyboard : QContextMenuEvent::Mouse, at,
                            target->mapToGlobal(at));
    QApplication::sendEvent(target, &event);
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    SETUP_VERIFY(popup);
    inspect(popup);
    if (popup->isVisible())
        popup->close();
    return !QTest::currentTestFailed();
}

// Chooses an item of the open menu by its name, as Enter on the highlighted item does.
void choose(QMenu* menu, const QString& item) {
    for (QAction* action : menu->actions()) {
        if (action->objectName() == item) {
            QVERIFY(action->isEnabled());
            menu->setActiveAction(action);
            QTest::keyClick(menu, Qt::Key_Return);
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no item ") + item));
}

struct Gesture {
    const char* name;
    Qt::Key key;  // Qt::Key_unknown: the menu item
    Qt::KeyboardModifiers modifiers;
    const char* menuItem;
    bool cut;
    bool menuKey = false;
};

const Gesture kGestures[] = {
    {"Ctrl+C", Qt::Key_C, Qt::ControlModifier, nullptr, false},
    {"Ctrl+Insert", Qt::Key_Insert, Qt::ControlModifier, nullptr, false},
    {"menu copy", Qt::Key_unknown, {}, "edit-copy", false},
    {"menu key, copy", Qt::Key_unknown, {}, "edit-copy", false, true},
    {"Ctrl+X", Qt::Key_X, Qt::ControlModifier, nullptr, true},
    {"Shift+Delete", Qt::Key_Delete, Qt::ShiftModifier, nullptr, true},
    {"menu cut", Qt::Key_unknown, {}, "edit-cut", true},
};

const Gesture& gestureNamed(const QString& name) {
    for (const Gesture& gesture : kGestures)
        if (name == QLatin1String(gesture.name))
            return gesture;
    qFatal("no gesture %s", qPrintable(name));
}

void perform(QWidget* box, const Gesture& gesture) {
    if (gesture.menuItem) {
        QVERIFY(withMenu(
            box, [&](QMenu* menu) { choose(menu, QString::fromLatin1(gesture.menuItem)); }, gesture.menuKey));
        return;
    }
    QTest::keyClick(box, gesture.key, gesture.modifiers);
}

}  // namespace

class EntryBoxClipboardTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(sodium_init() >= 0); }

    void copyAndCutCarryTheHint_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<int>("gesture");
        QTest::addColumn<bool>("chinese");  // Qt's own texts in Chinese, as the program loads them
        struct Selection {
            const char* box;
            const char* label;
            int start;
            int length;
            const char* selected;
        };
        const Selection selections[] = {
            {"编辑框3", "account", 5, 4, "name"},
            {"编辑框4", "password", 3, 6, "secret"},
            // Across the line end: the box's own plain text, as the box would have copied it.
            {"编辑框5", "note", 5, 4, "1\n第二"},
        };
        for (const Selection& selection : selections)
            for (int g = 0; g < int(std::size(kGestures)); ++g) {
                QTest::addRow("%s, %s", selection.label, kGestures[g].name)
                    << u(selection.box) << selection.start << selection.length << u(selection.selected) << g << false;
                // The menu's items are told by their translated texts: they must be found in Chinese too.
                if (kGestures[g].menuItem)
                    QTest::addRow("%s, %s, Qt's texts in Chinese", selection.label, kGestures[g].name)
                        << u(selection.box) << selection.start << selection.length << u(selection.selected) << g
                        << true;
            }
    }
    // The selection reaches the clipboard with the hint, whatever way it is copied; cut removes
    // it from the box (undo brings it back) and copy leaves the box as it was.
    void copyAndCutCarryTheHint() {
        QFETCH(QString, box);
        QFETCH(int, start);
        QFETCH(int, length);
        QFETCH(QString, selected);
        QFETCH(int, gesture);
        QFETCH(bool, chinese);
        const struct QtTexts {
            explicit QtTexts(bool chinese) {
                if (chinese)
                    QVERIFY(installQtChineseTexts(*qApp));
            }
            ~QtTexts() {
                for (QTranslator* translator : qApp->findChildren<QTranslator*>())
                    QCoreApplication::removeTranslator(translator);
            }
        } texts(chinese);
        BoxSession s;
        QWidget* widget = s.box(box);
        QVERIFY(widget);
        const QString before = textIn(widget);
        selectIn(widget, start, length);

        perform(widget, kGestures[gesture]);

        const QMimeData* data = clipboard()->mimeData();
        QVERIFY(data);
        QCOMPARE(data->text(), selected);
        QCOMPARE(data->data(kHint), QByteArray("secret"));
        QString expected = before;
        if (kGestures[gesture].cut)
            expected.remove(start, length);
        QCOMPARE(textIn(widget), expected);
        if (kGestures[gesture].cut) {
            QTest::keyClick(widget, Qt::Key_Z, Qt::ControlModifier);
            QCOMPARE(textIn(widget), before);
        }
        QVERIFY(s.messages.messages.isEmpty());
    }

    // With nothing selected, or from a box that is read-only (cut), nothing reaches the clipboard
    // and the box keeps its text, as with the box's own copy and cut.
    void nothingToTakeLeavesTheClipboardAlone_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("gesture");
        for (const char* box : {"编辑框3", "编辑框4", "编辑框5"}) {
            QTest::addRow("%s, nothing selected, Ctrl+C", box) << u(box) << false << u("Ctrl+C");
            QTest::addRow("%s, nothing selected, Ctrl+X", box) << u(box) << false << u("Ctrl+X");
            QTest::addRow("%s, read-only, Ctrl+X", box) << u(box) << true << u("Ctrl+X");
            QTest::addRow("%s, read-only, Shift+Delete", box) << u(box) << true << u("Shift+Delete");
        }
    }
    void nothingToTakeLeavesTheClipboardAlone() {
        QFETCH(QString, box);
        QFETCH(bool, readOnly);
        QFETCH(QString, gesture);
        BoxSession s;
        QWidget* widget = s.box(box);
        const QString before = textIn(widget);
        if (readOnly) {
            widget->setProperty("readOnly", true);
            selectIn(widget, 0, 3);
        }
        perform(widget, gestureNamed(gesture));
        QCOMPARE(clipboard()->text(), QStringLiteral("before"));
        QCOMPARE(textIn(widget), before);
    }

    // The menu is the box's own, item for item; only what its copy and cut do has changed.
    void theMenuKeepsTheBoxsItems_data() {
        QTest::addColumn<QString>("box");
        for (const char* box : {"编辑框3", "编辑框4", "编辑框5"})
            QTest::newRow(box) << u(box);
    }
    void theMenuKeepsTheBoxsItems() {
        QFETCH(QString, box);
        BoxSession s;
        QWidget* widget = s.box(box);
        selectIn(widget, 0, 3);
        const auto texts = [](const QMenu* menu) {
            QList<QPair<QString, bool>> items;
            for (const QAction* action : menu->actions())
                items.append({action->text(), action->isEnabled()});
            return items;
        };
        std::unique_ptr<QMenu> standard(qobject_cast<QLineEdit*>(widget)
                                            ? qobject_cast<QLineEdit*>(widget)->createStandardContextMenu()
                                            : qobject_cast<QPlainTextEdit*>(widget)->createStandardContextMenu());
        QVERIFY(withMenu(widget, [&](QMenu* menu) { QCOMPARE(texts(menu), texts(standard.get())); }));
    }

    // A copy from a box goes as the copy menu items' copies go: after the wait, at sign-out, at exit.
    void aBoxCopyIsClearedLikeTheMenuItems_data() {
        QTest::addColumn<int>("clearSeconds");
        QTest::addColumn<QString>("ending");
        QTest::newRow("after the wait") << 1 << QStringLiteral("wait");
        QTest::newRow("at sign-out") << 30 << QStringLiteral("sign-out");
        QTest::newRow("at exit") << 30 << QStringLiteral("exit");
    }
    void aBoxCopyIsClearedLikeTheMenuItems() {
        QFETCH(int, clearSeconds);
        QFETCH(QString, ending);
        BoxSession s(clearSeconds);
        auto* password = qobject_cast<QLineEdit*>(s.box(u("编辑框4")));
        QCOMPARE(password->echoMode(), QLineEdit::Normal);  // the box shows the password as it is
        password->selectAll();
        QTest::keyClick(password, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(clipboard()->text(), QStringLiteral("pw-secret-1"));

        if (ending == QStringLiteral("wait")) {
            QTRY_VERIFY_WITH_TIMEOUT(clipboard()->text().isEmpty(), 10000);
        } else if (ending == QStringLiteral("sign-out")) {
            signOut();
            QVERIFY(clipboard()->text().isEmpty());
        } else {
            QVERIFY(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
            QVERIFY(clipboard()->text().isEmpty());
        }
    }
};

QTEST_MAIN(EntryBoxClipboardTest)
#include "test_entry_box_clipboard.moc"
