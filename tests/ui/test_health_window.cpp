// The window "密码体检", opened from "yj1" on a signed-in vault and driven with keys and clicks.
#include "SignedInSession.h"

#include "handlers/Categories.h"
#include "handlers/Controls.h"
#include "handlers/EntryList.h"
#include "handlers/SignIn.h"
#include "platform/Clock.h"
#include "store/CategoryLayout.h"
#include "store/RecordStore.h"
#include "store/SharedState.h"
#include "ui/HealthWindow.h"
#include "ui/MainWindow.h"
#include "vault/Session.h"

#include <QCryptographicHash>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTreeWidget>
#include <atomic>
#include <sodium.h>

using namespace norvik;

namespace {

QString u(const char* utf8) {
    return QString::fromUtf8(utf8);
}

const char* const kStrong = "Vq3$Lp9&Xn5*Hd2!";
const char* const kShared = "Kj8#vR2q!Tz6@wM4";
// Every password of the vault below, none of which may show anywhere in the window.
const QStringList kPasswords{u("password"),    u(kShared),    u("zhangwei#2024"),
                             u("13812345678"), u("19900512"), u(kStrong)};

QByteArray sha1Hex(const char* password) {
    return QCryptographicHash::hash(QByteArray(password), QCryptographicHash::Sha1).toHex().toUpper();
}

// Waits until the window's check has ended; false when it did not.
bool settled(const HealthWindow* w) {
    return QTest::qWaitFor([w] { return !w->isWorking(); }, 60000);
}

// Holds the worker at its start until the work is cancelled, as a long run would be.
struct HeldWorker {
    std::atomic<bool> started{false};
    std::atomic<bool> sawCancel{false};
    HeldWorker() {
        HealthWork::setStartHookForTest([this](const QList<HealthEntry>&, const std::atomic<bool>& cancel) {
            started = true;
            while (!cancel)
                QThread::msleep(1);
            sawCancel = true;
        });
    }
    ~HeldWorker() { HealthWork::setStartHookForTest({}); }
};

// The clock fixed at a time for one test.
struct FixedClock {
    explicit FixedClock(const QDateTime& local) { set(local); }
    ~FixedClock() { setClockForTest({}); }
    void set(const QDateTime& local) {
        setClockForTest([local] { return local; });
    }
};

// Writes fields of the entry with this ID through the store, as "修改数据" does.
bool change(const Text& category, const Text& id, const QList<std::pair<Text, Text>>& fields) {
    RecordStore& store = recordStore();
    return store.selectTable(category) && store.firstRecord() &&
           store.findRecord([&] { return store.readField(idFieldName()) == id; }) && store.writeFields(fields);
}

// A signed-in user whose entries have every kind of problem but "old", and one sound entry.
struct Vault : test::SignedInSession {
    QStringList ran;
    Vault() {
        QVERIFY(addCategories({"bank", "mail"}));
        QVERIFY(store("bank", {"工商银行"_t, "", "空的"_t, "1"}));
        QVERIFY(store("bank", {"mailuser", "password", "", "2"}));
        QVERIFY(store("bank", {"a1", kShared, "", "3"}));
        QVERIFY(store("mail", {"b1", kShared, "同上"_t, "4"}));
        QVERIFY(store("mail", {"zhangwei@163.com", "zhangwei#2024", "", "5"}));
        QVERIFY(store("mail", {"phone", "13812345678", "", "6"}));
        QVERIFY(store("mail", {"birthday", "19900512", "", "7"}));
        QVERIFY(store("mail", {"safe", kStrong, "", "8"}));
        reloadCategories(shared().currentUser);
        reloadEntries(selectedCategoryText(), false);
        QObject::connect(window.get(), &MainWindow::handlerStarting, [this](const QString& h) { ran << h; });
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }

    HealthWindow* health() const { return window->findChild<HealthWindow*>(QStringLiteral("HealthWindow")); }
    // Opens the window and, unless told not to, waits for the report.
    HealthWindow* open(bool waitForTheReport = true) {
        QMenu* menu = window->findChild<QMenu*>(QStringLiteral("yj1"));
        for (QAction* action : menu->actions())
            if (action->text() == u("密码体检…"))
                action->trigger();
        HealthWindow* w = health();
        if (w && !QTest::qWaitForWindowActive(w))
            qWarning("the health window did not become active");
        if (w && waitForTheReport && !settled(w))
            qWarning("the health report did not end");
        return w;
    }
};

// The rows under a kind: account -> reason.
QMap<QString, QString> under(const HealthWindow* w, HealthWindow::Kind kind) {
    QMap<QString, QString> rows;
    const QTreeWidgetItem* group = w->group(kind);
    for (int n = 0; group && n < group->childCount(); ++n)
        rows.insert(group->child(n)->text(1), group->child(n)->text(3));
    return rows;
}

QStringList everyText(const QTreeWidget* tree) {
    QStringList texts;
    for (int g = 0; g < tree->topLevelItemCount(); ++g) {
        const QTreeWidgetItem* group = tree->topLevelItem(g);
        for (int c = 0; c < tree->columnCount(); ++c)
            texts << group->text(c);
        for (int n = 0; n < group->childCount(); ++n)
            for (int c = 0; c < tree->columnCount(); ++c)
                texts << group->child(n)->text(c);
    }
    return texts;
}

QTreeWidgetItem* rowOf(const HealthWindow* w, HealthWindow::Kind kind, const QString& account) {
    QTreeWidgetItem* group = w->group(kind);
    for (int n = 0; group && n < group->childCount(); ++n)
        if (group->child(n)->text(1) == account)
            return group->child(n);
    return nullptr;
}

}  // namespace

class HealthWindowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(sodium_init() >= 0); }

    void needsASignedInUser() {
        Vault s;
        QVERIFY(s.ready());
        signOut();
        s.messages.messages.clear();
        QVERIFY(!s.open());
        QCOMPARE(s.messages.messages, QList<Text>{"请先登录账号！"_t});
    }

    void eachProblemShowsUnderItsKindWithItsReason() {
        Vault s;
        QVERIFY(s.ready());
        HealthWindow* w = s.open();
        QVERIFY(w);
        QCOMPARE(s.ran, (QStringList{u("openHealthReport"), u("startHealthReport")}));
        QCOMPARE(w->windowTitle(), u("密码体检"));
        QVERIFY(!w->isModal());
        QCOMPARE(w->minimumSize(), w->maximumSize());

        QCOMPARE(under(w, HealthWindow::Empty), (QMap<QString, QString>{{u("工商银行"), u("密码为空")}}));
        QVERIFY(under(w, HealthWindow::Weak).value(u("mailuser")).startsWith(u("强度约 ")));
        QCOMPARE(under(w, HealthWindow::Reused), (QMap<QString, QString>{{u("a1"), u("第 1 组：2 项密码相同")},
                                                                         {u("b1"), u("第 1 组：2 项密码相同")}}));
        // Every password was set just now: none is old.
        QVERIFY(under(w, HealthWindow::Old).isEmpty());
        const QMap<QString, QString> guessable = under(w, HealthWindow::Guessable);
        QCOMPARE(guessable.value(u("zhangwei@163.com")), u("含账号或其 @ 前的部分"));
        QVERIFY(guessable.value(u("phone")).contains(u("是手机号")));
        QVERIFY(guessable.value(u("birthday")).contains(u("是日期")));
        QVERIFY(under(w, HealthWindow::Breached).isEmpty());

        // Counts per kind in the group titles; the sound entry shows nowhere.
        QCOMPARE(w->group(HealthWindow::Empty)->text(0), u("空密码（1）"));
        QCOMPARE(w->group(HealthWindow::Reused)->text(0), u("重复（2）"));
        QCOMPARE(w->group(HealthWindow::Old)->text(0), u("旧（0）"));
        QCOMPARE(w->group(HealthWindow::Guessable)->text(0), u("可从条目猜出（3）"));
        QCOMPARE(w->group(HealthWindow::Breached)->text(0), u("已泄露（0）"));
        QCOMPARE(w->findChild<QLabel*>(u("标签2"))->text(), QString());  // every category was checked
        QCOMPARE(w->progressBar()->value(), w->progressBar()->maximum());
        QCOMPARE(rowOf(w, HealthWindow::Reused, u("b1"))->text(0), u("mail"));
        QCOMPARE(rowOf(w, HealthWindow::Reused, u("b1"))->text(2), u("同上"));
        const QStringList texts = everyText(w->problems());
        QVERIFY(!texts.join(u("\n")).contains(u("safe")));
        for (const QString& password : kPasswords)
            for (const QString& text : texts)
                QVERIFY2(!text.contains(password), qPrintable(text));
        for (const QWidget* control : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            QVERIFY(!control->accessibleName().isEmpty() || !control->property("text").toString().isEmpty());
    }

    void enterOrDoubleClickGoesToTheEntryAndCloses_data() {
        QTest::addColumn<bool>("doubleClick");
        QTest::newRow("Enter") << false;
        QTest::newRow("double click") << true;
    }
    void enterOrDoubleClickGoesToTheEntryAndCloses() {
        QFETCH(bool, doubleClick);
        Vault s;
        QVERIFY(s.ready());
        HealthWindow* w = s.open();
        QVERIFY(w);
        QTreeWidgetItem* item = rowOf(w, HealthWindow::Guessable, u("birthday"));
        QVERIFY(item);
        w->problems()->setCurrentItem(item);
        w->problems()->scrollToItem(item);
        s.ran.clear();
        if (doubleClick) {
            const QPoint centre = w->problems()->visualItemRect(item).center();
            // As the desktop sends a double click: a click, then the second press as a double click.
            QTest::mouseClick(w->problems()->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
            QTest::mouseDClick(w->problems()->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
        } else {
            QTest::keyClick(w->problems(), Qt::Key_Return);
        }
        QCOMPARE(s.ran, QStringList{u("goToEntry")});
        QCOMPARE(selectedCategoryText(), Text("mail"));
        QCOMPARE(selectedEntryRow(), 3);
        QCOMPARE(textOf(mainControls().entryAccountBox), Text("birthday"));
        QVERIFY(!w->isVisible());
        QCOMPARE(w->problems()->topLevelItemCount(), 0);
    }

    // A group title is no entry: Enter on it leaves the window as it is.
    void enterOnAGroupTitleStays() {
        Vault s;
        QVERIFY(s.ready());
        HealthWindow* w = s.open();
        w->problems()->setCurrentItem(w->group(HealthWindow::Weak));
        s.ran.clear();
        QTest::keyClick(w->problems(), Qt::Key_Return);
        QVERIFY(s.ran.isEmpty());
        QVERIFY(w->isVisible());
    }

    // A small list in the public format, sorted: the password found is marked with its count,
    // also when it had no other problem.
    void theBreachListMarksThePasswordsInIt() {
        Vault s;
        QVERIFY(s.ready());
        HealthWindow* w = s.open();
        QTemporaryDir dir;
        QList<QByteArray> lines{sha1Hex(kStrong) + ":42", sha1Hex("password") + ":9545824",
                                sha1Hex("not in the vault") + ":3", QByteArray(40, '0') + ":1",
                                QByteArray(40, 'F') + ":7"};
        std::sort(lines.begin(), lines.end());
        QFile list(dir.filePath(QStringLiteral("pwned.txt")));
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write(lines.join("\r\n") + "\r\n");
        list.close();
        s.messages.openFileAnswers << list.fileName();

        w->findChild<QPushButton*>(u("按钮1"))->click();
        QVERIFY(settled(w));

        QVERIFY(s.messages.messages.isEmpty());
        QCOMPARE(under(w, HealthWindow::Breached),
                 (QMap<QString, QString>{{u("safe"), u("在泄露列表中出现 42 次")},
                                         {u("mailuser"), u("在泄露列表中出现 9545824 次")}}));
        QCOMPARE(w->group(HealthWindow::Breached)->text(0), u("已泄露（2）"));
        // The other kinds are as they were.
        QCOMPARE(w->group(HealthWindow::Reused)->text(0), u("重复（2）"));
    }

    // A list out of order would miss silently: it stops the check with the engine's message.
    void aBadBreachListChangesNothing() {
        Vault s;
        QVERIFY(s.ready());
        HealthWindow* w = s.open();
        QTemporaryDir dir;
        QFile list(dir.filePath(QStringLiteral("unsorted.txt")));
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write(sha1Hex("password") + ":5\r\n" + QByteArray(40, '0') + ":1\r\n");
        list.close();
        s.messages.openFileAnswers << list.fileName();
        w->findChild<QPushButton*>(u("按钮1"))->click();
        QVERIFY(settled(w));
        QCOMPARE(s.messages.messages.size(), 1);
        QVERIFY(!s.messages.messages.first().isEmpty());
        QCOMPARE(w->group(HealthWindow::Breached)->text(0), u("已泄露（0）"));
        QCOMPARE(w->group(HealthWindow::Empty)->text(0), u("空密码（1）"));
    }

    void signOutAndClosingWipeTheWindow_data() {
        QTest::addColumn<bool>("bySignOut");
        QTest::newRow("sign-out") << true;
        QTest::newRow("Esc") << false;
    }
    void signOutAndClosingWipeTheWindow() {
        QFETCH(bool, bySignOut);
        Vault s;
        QVERIFY(s.ready());
        HealthWindow* w = s.open();
        QVERIFY(w->group(HealthWindow::Empty));
        if (bySignOut)
            signOut();
        else
            QTest::keyClick(w->problems(), Qt::Key_Escape);
        QVERIFY(!w->isVisible());
        QCOMPARE(w->problems()->topLevelItemCount(), 0);
        QVERIFY(w->findChild<QLabel*>(u("标签1"))->text().isEmpty());
    }

    // "旧" goes by when the password itself last changed, with the age in words: a note edited
    // since does not make it younger, a new password does, and an entry from before entries had
    // times (its time only estimated) is never called old.
    void oldPasswordsShowWithTheirAge() {
        Vault s;
        QVERIFY(s.ready());
        const QDateTime start(QDate(2024, 1, 10), QTime(12, 0));
        FixedClock clock(start);
        QVERIFY(s.store("mail", {"old-one", "Zq8#kd93!mfP2xw", "", "11"}));
        QVERIFY(s.store("mail", {"note-edited", "Hw4$pp20@nvB7ty", "", "12"}));
        QVERIFY(s.store("mail", {"renewed", "Lm5&ty81#cxQ3er", "", "13"}));
        MovedRecord upgraded{
            {"upgraded", "Rt6*ue72!bnW9qa", "", "14"}, RecordTimes::at(start.toSecsSinceEpoch(), true), {}};
        QVERIFY(recordStore().selectTable("mail"));
        QVERIFY(recordStore().addMoved({upgraded}, JointWrite{}));
        clock.set(start.addDays(300));
        QVERIFY(change("mail", "12", {{noteFieldName(), "换过备注"_t}}));
        QVERIFY(change("mail", "13", {{passwordFieldName(), "Pk9!wd33$zuE5ri"}}));
        clock.set(start.addDays(400));

        HealthWindow* w = s.open();
        QVERIFY(w);
        QCOMPARE(under(w, HealthWindow::Old),
                 (QMap<QString, QString>{{u("old-one"), u("400 天未改")}, {u("note-edited"), u("400 天未改")}}));
        QCOMPARE(w->group(HealthWindow::Old)->text(0), u("旧（2）"));
    }

    // A category whose table cannot be read is not passed over in silence: a line under the counts
    // names it, and the others are checked.
    void categoriesNotCheckedAreNamed() {
        Vault s;
        QVERIFY(s.ready());
        for (const Text& name : {Text("broken"), Text("zz")}) {
            QVERIFY(test::writeFileBytes(s.dir.nativeFile("alice/" + name + ".edb"), "not a table"));
            QVERIFY(test::writeFileBytes(s.dir.nativeFile("alice/" + name + ".edt"), "nor this"));
        }
        reloadCategories(shared().currentUser);
        HealthWindow* w = s.open();
        QVERIFY(w);
        QCOMPARE(w->findChild<QLabel*>(u("标签2"))->text(), u("未能检查的分类：broken、zz"));
        QCOMPARE(w->group(HealthWindow::Empty)->text(0), u("空密码（1）"));
    }

    // "取消" stops a running check at once and the window answers meanwhile: a cancelled report
    // shows nothing, a cancelled list check leaves the report as it was.
    void cancelStopsTheCheck_data() {
        QTest::addColumn<bool>("listCheck");
        QTest::newRow("report") << false;
        QTest::newRow("list check") << true;
    }
    void cancelStopsTheCheck() {
        QFETCH(bool, listCheck);
        Vault s;
        QVERIFY(s.ready());
        std::optional<HeldWorker> held;
        HealthWindow* w = s.open();
        QVERIFY(w);
        QPushButton* breach = w->findChild<QPushButton*>(u("按钮1"));
        QPushButton* cancel = w->findChild<QPushButton*>(u("按钮3"));
        QVERIFY(cancel && !cancel->isEnabled());
        QCOMPARE(cancel->text(), u("取消"));
        held.emplace();
        QTemporaryDir dir;
        if (listCheck) {
            QFile list(dir.filePath(QStringLiteral("pwned.txt")));
            QVERIFY(list.open(QIODevice::WriteOnly));
            list.write(sha1Hex("password") + ":9\n");
            list.close();
            s.messages.openFileAnswers << list.fileName();
            breach->click();
        } else {
            QCOMPARE(s.open(false), w);  // the report again
        }
        QTRY_VERIFY(held->started);
        QVERIFY(w->isWorking());
        QVERIFY(cancel->isEnabled());
        QVERIFY(!breach->isEnabled());
        // The window's thread is free: a key moves the selection while the worker runs.
        QTest::keyClick(w->problems(), Qt::Key_Down);
        QTest::mouseClick(cancel, Qt::LeftButton);
        QVERIFY(!w->isWorking());
        QVERIFY(held->sawCancel);
        QVERIFY(!cancel->isEnabled());
        QVERIFY(breach->isEnabled());
        QVERIFY(s.messages.messages.isEmpty());
        QTest::qWait(50);  // nothing of the cancelled work arrives later
        if (listCheck) {
            QCOMPARE(w->findChild<QLabel*>(u("标签1"))->text(), u("泄露列表检查已取消"));
            QCOMPARE(w->group(HealthWindow::Breached)->text(0), u("已泄露（0）"));
            QCOMPARE(w->group(HealthWindow::Reused)->text(0), u("重复（2）"));
        } else {
            QCOMPARE(w->findChild<QLabel*>(u("标签1"))->text(), u("体检已取消"));
            QCOMPARE(w->problems()->topLevelItemCount(), 0);
        }
    }

    // A sign-out while a check runs (an automatic one signs out the same way) cancels it and waits
    // for the worker before anything is wiped.
    void signOutDuringACheckStopsTheWorkerFirst() {
        Vault s;
        QVERIFY(s.ready());
        HeldWorker held;
        HealthWindow* w = s.open(false);
        QVERIFY(w);
        QTRY_VERIFY(held.started);
        QVERIFY(w->isWorking());
        // Connected after the window: runs once the window has had its turn, before the vault closes.
        bool workingAtSignOut = true;
        const QMetaObject::Connection watch =
            QObject::connect(&Session::instance(), &Session::signingOut, [&] { workingAtSignOut = w->isWorking(); });
        signOut();
        QObject::disconnect(watch);
        QVERIFY(held.sawCancel);
        QVERIFY(!workingAtSignOut);
        QVERIFY(!w->isVisible());
        QCOMPARE(w->problems()->topLevelItemCount(), 0);
        QTest::qWait(50);
        QCOMPARE(w->problems()->topLevelItemCount(), 0);
    }
};

QTEST_MAIN(HealthWindowTest)
#include "test_health_window.moc"
