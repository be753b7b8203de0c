// The window "历史", opened from "yj1" for an entry changed through the real edit boxes and
// "修改数据", and driven with clicks and keys.
#include "SignedInSession.h"

#include "handlers/Controls.h"
#include "handlers/EntryList.h"
#include "handlers/SignIn.h"
#include "store/CategoryLayout.h"
#include "store/RecordStore.h"
#include "store/SharedState.h"
#include "ui/HistoryWindow.h"
#include "ui/MainWindow.h"
#include "vault/Session.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <sodium.h>

using namespace norvik;

namespace {

QString u(const char* utf8) {
    return QString::fromUtf8(utf8);
}

QClipboard* clipboard() {
    return QGuiApplication::clipboard();
}

// The note has two lines: the list shows it on one, a restore brings both back.
const Text kFirstNote = "note-1\r\n第二行"_t;
const QStringList kPasswords{u("pw-first-1"), u("pw-second-22"), u("pw-third-333"), u("other-secret")};

// alice signed in with two entries in "bank"; the first is modified twice through the edit
// boxes and "修改数据", so it has two earlier versions.
struct HistorySession : test::SignedInSession {
    QStringList ran;
    QList<Text> changed;  // categories the session heard of

    HistorySession() {
        QVERIFY(ready());
        QVERIFY(test::writeFileBytes(dir.nativeFile("UserConfig.ini"), "[alice]\r\npwd=x\r\n"));
        QVERIFY(addCategories({"bank"}));
        QVERIFY(store("bank", {"acct-1", "pw-first-1", kFirstNote, "1"}));
        QVERIFY(store("bank", {"other", "other-secret", "", "2"}));
        Session::instance().begin(userName, Text());
        reloadEntries("bank", false);
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        modify(0, "acct-2", "pw-second-22", "note-2");
        modify(0, "acct-3", "pw-third-333", "note-3");
        QObject::connect(window.get(), &MainWindow::handlerStarting, [this](const QString& h) { ran << h; });
        // Through the window, so the connection ends with this session.
        QObject::connect(&Session::instance(), &Session::entriesChanged, window.get(),
                         [this](const Text& category) { changed << category; });
        clipboard()->setText(u("before"));
    }
    ~HistorySession() { Session::instance().end(); }

    // Changes row's entry as the user does: pick it, type into the boxes, click "修改数据".
    void modify(int row, const Text& account, const Text& password, const Text& note) {
        test::pickRow(row);
        const MainControls& c = mainControls();
        setTextOf(c.entryAccountBox, account);
        setTextOf(c.entryPasswordBox, password);
        setTextOf(c.entryNoteBox, note);
        QTest::mouseClick(window->findChild<QPushButton*>(u("按钮3")), Qt::LeftButton);
    }

    HistoryWindow* history() const { return window->findChild<HistoryWindow*>(u("HistoryWindow")); }
    // "历史…" from the popup; the window when it opened.
    HistoryWindow* open() {
        for (QAction* action : window->findChild<QMenu*>(u("yj1"))->actions())
            if (action->text() == u("历史…"))
                action->trigger();
        HistoryWindow* w = history();
        return w && w->isVisible() ? w : nullptr;
    }

    // The entry list's row as shown: account, password, note.
    QStringList listRow(int row) const {
        const QAbstractItemModel* rows = mainControls().entryList->model();
        return {rows->index(row, 1).data().toString(), rows->index(row, 2).data().toString(),
                rows->index(row, 3).data().toString()};
    }
};

QString cell(const HistoryWindow* w, int row, int column) {
    return w->model().index(row, column).data().toString();
}

QPushButton* button(const HistoryWindow* w, const char* text) {
    for (QPushButton* b : w->findChildren<QPushButton*>())
        if (b->text() == u(text))
            return b;
    return nullptr;
}

// Every text the window shows: labels, headers and cells.
QStringList everyText(const HistoryWindow* w) {
    QStringList texts;
    for (const QLabel* label : w->findChildren<QLabel*>())
        texts << label->text();
    const EntryVersionsModel& m = w->model();
    for (int c = 0; c < m.columnCount(); ++c) {
        texts << m.headerData(c, Qt::Horizontal).toString();
        for (int r = 0; r < m.rowCount(); ++r)
            texts << m.index(r, c).data().toString();
    }
    return texts;
}

}  // namespace

class HistoryWindowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(sodium_init() >= 0); }

    // The versions newest first, each with its time, account, masked password and note; the
    // window says which entry it is and is built like the other windows of ours.
    void listsTheEarlierVersionsNewestFirst() {
        HistorySession s;
        test::pickRow(0);
        HistoryWindow* w = s.open();
        QVERIFY(w);
        QCOMPARE(w->model().rowCount(), 2);
        QCOMPARE(cell(w, 0, EntryVersionsModel::AccountColumn), u("acct-2"));
        QCOMPARE(cell(w, 0, EntryVersionsModel::PasswordColumn), u("************"));
        QCOMPARE(cell(w, 0, EntryVersionsModel::NoteColumn), u("note-2"));
        QCOMPARE(cell(w, 1, EntryVersionsModel::AccountColumn), u("acct-1"));
        QCOMPARE(cell(w, 1, EntryVersionsModel::PasswordColumn), u("**********"));
        QCOMPARE(cell(w, 1, EntryVersionsModel::NoteColumn), u("note-1 第二行"));
        // Local times, written now (not estimated), the newer first.
        const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
        const QDateTime newer = QDateTime::fromString(cell(w, 0, EntryVersionsModel::TimeColumn), format);
        const QDateTime older = QDateTime::fromString(cell(w, 1, EntryVersionsModel::TimeColumn), format);
        QVERIFY(newer.isValid() && older.isValid());
        QVERIFY(older <= newer);
        QVERIFY(qAbs(newer.secsTo(QDateTime::currentDateTime())) < 3600);
        QVERIFY(w->versions()->currentIndex().row() == 0);
        QVERIFY(w->findChild<QLabel*>(u("标签1"))->text().contains(u("acct-3")));

        for (const QString& text : everyText(w))
            for (const QString& password : kPasswords)
                QVERIFY2(!text.contains(password), qPrintable(text));
        for (QWidget* control : w->findChildren<QWidget*>())
            if (control->isVisibleTo(w) && control->parentWidget() == w)
                QVERIFY2(!control->accessibleName().isEmpty() || !control->property("text").toString().isEmpty(),
                         qPrintable(control->objectName()));
        QCOMPARE(w->windowTitle(), u("历史"));
        QCOMPARE(w->minimumSize(), w->maximumSize());
        QVERIFY(w->isModal());
        QCOMPARE(s.ran, (QStringList{u("openEntryHistory"), u("readSelectedEntryHistory")}));
        QVERIFY(test::logMessages().isEmpty());
    }

    // An entry never modified has no versions: the window says so and offers nothing to copy
    // or restore.
    void anEntryWithoutVersionsSaysSo() {
        HistorySession s;
        test::pickRow(1);
        HistoryWindow* w = s.open();
        QVERIFY(w);
        QCOMPARE(w->model().rowCount(), 0);
        QCOMPARE(w->findChild<QLabel*>(u("标签2"))->text(), u("没有历史版本"));
        QVERIFY(!button(w, "复制密码")->isEnabled());
        QVERIFY(!button(w, "恢复此版本")->isEnabled());
    }

    // The first password comes back to the clipboard as the entry list's copies go: with the
    // password-manager hint, and gone at sign-out.
    void copiesAVersionsPassword_data() {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("复制密码") << false;
        QTest::newRow("Ctrl+C in the list") << true;
    }
    void copiesAVersionsPassword() {
        QFETCH(bool, byKey);
        HistorySession s;
        test::pickRow(0);
        HistoryWindow* w = s.open();
        QVERIFY(w);
        w->versions()->setCurrentIndex(w->model().index(1, EntryVersionsModel::AccountColumn));
        if (byKey)
            QTest::keyClick(w->versions(), Qt::Key_C, Qt::ControlModifier);
        else
            QTest::mouseClick(button(w, "复制密码"), Qt::LeftButton);

        QCOMPARE(clipboard()->text(), u("pw-first-1"));
        QCOMPARE(clipboard()->mimeData()->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));
        QVERIFY(s.ran.contains(u("copyVersionPassword")));
        QVERIFY(test::logMessages().isEmpty());
        QVERIFY(s.messages.messages.isEmpty());
        signOut();
        QVERIFY(clipboard()->text().isEmpty());
    }

    // "恢复此版本" writes as "修改数据" does: the entry shows the version again, the replaced
    // current version joins the history, no log line; the other entry is untouched.
    void restoresAVersionAsAModify() {
        HistorySession s;
        test::pickRow(0);
        HistoryWindow* w = s.open();
        QVERIFY(w);
        w->versions()->setCurrentIndex(w->model().index(1, 0));
        s.changed.clear();

        QTest::mouseClick(button(w, "恢复此版本"), Qt::LeftButton);

        QCOMPARE(s.listRow(0), (QStringList{u("acct-1"), u("pw-first-1"), toQString(kFirstNote)}));  // both lines
        QCOMPARE(s.listRow(1), (QStringList{u("other"), u("other-secret"), QString()}));
        QCOMPARE(s.changed, QList<Text>{"bank"});
        QVERIFY(test::logMessages().isEmpty());
        QVERIFY(s.messages.messages.isEmpty());
        // The window stays, with the version it replaced newest.
        QVERIFY(w->isVisible());
        QCOMPARE(w->model().rowCount(), 3);
        QCOMPARE(cell(w, 0, EntryVersionsModel::AccountColumn), u("acct-3"));
        QCOMPARE(cell(w, 1, EntryVersionsModel::AccountColumn), u("acct-2"));
        QCOMPARE(cell(w, 2, EntryVersionsModel::AccountColumn), u("acct-1"));
        QCOMPARE(w->versions()->currentIndex().row(), 0);
        QVERIFY(w->findChild<QLabel*>(u("标签1"))->text().contains(u("acct-1")));

        // A second restore finds the entry although the rebuilt list has no selection.
        QTest::mouseClick(button(w, "恢复此版本"), Qt::LeftButton);
        QCOMPARE(s.listRow(0), (QStringList{u("acct-3"), u("pw-third-333"), u("note-3")}));
        QCOMPARE(w->model().rowCount(), 4);
    }

    // An entry that is gone by the time of the restore is logged, and nothing is written.
    void restoringAVanishedEntryWritesNothing() {
        HistorySession s;
        test::pickRow(0);
        HistoryWindow* w = s.open();
        QVERIFY(w);
        RecordStore& store = recordStore();
        QVERIFY(store.selectTable("bank"));
        QVERIFY(store.firstRecord());
        QVERIFY(store.markAndPurge([&] { return store.readField(idFieldName()) == "1"; }));

        QTest::mouseClick(button(w, "恢复此版本"), Qt::LeftButton);

        QCOMPARE(test::logMessages(), QList<Text>{"未找到所选数据"_t});
        QVERIFY(s.changed.isEmpty());
        QCOMPARE(store.recordCount(), 1);
    }

    // Signed out it says so; with no row selected it answers as the copy items do: not at all.
    void answersWithoutAnEntry_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QList<Text>>("shown");
        QTest::newRow("signed out") << false << QList<Text>{"请先登录账号！"_t};
        QTest::newRow("no row selected") << true << QList<Text>{};
    }
    void answersWithoutAnEntry() {
        QFETCH(bool, signedIn);
        QFETCH(QList<Text>, shown);
        HistorySession s;
        if (!signedIn)
            signOut();
        s.messages.messages.clear();
        const QList<Text> log = test::logMessages();
        QVERIFY(mainControls().entryList->selectionModel()->selectedRows().isEmpty());

        QVERIFY(!s.open());

        QCOMPARE(s.messages.messages, shown);
        QCOMPARE(test::logMessages(), log);
        QCOMPARE(clipboard()->text(), u("before"));
    }

    // Esc, the close button and sign-out each leave nothing of the versions behind.
    void closingWipesWhatItHolds_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Esc") << u("Esc");
        QTest::newRow("关闭") << u("关闭");
        QTest::newRow("sign-out") << u("sign-out");
    }
    void closingWipesWhatItHolds() {
        QFETCH(QString, how);
        HistorySession s;
        test::pickRow(0);
        HistoryWindow* w = s.open();
        QVERIFY(w);
        QVERIFY(QTest::qWaitForWindowActive(w));
        if (how == u("Esc"))
            QTest::keyClick(w->versions(), Qt::Key_Escape);
        else if (how == u("关闭"))
            QTest::mouseClick(button(w, "关闭"), Qt::LeftButton);
        else
            signOut();

        QVERIFY(!w->isVisible());
        QCOMPARE(w->model().rowCount(), 0);
        for (const QLabel* label : w->findChildren<QLabel*>())
            QVERIFY(label->text().isEmpty());
        // Opening again reads afresh.
        if (how != u("sign-out")) {
            test::pickRow(0);
            QVERIFY(s.open());
            QCOMPARE(w->model().rowCount(), 2);
        }
    }
};

QTEST_MAIN(HistoryWindowTest)
#include "test_history_window.moc"
