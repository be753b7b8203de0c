// The window "密码体检", opened from "yj1" on a signed-in vault and driven with keys and clicks.
#include "SignedInSession.h"

#include "handlers/Categories.h"
#include "handlers/Controls.h"
#include "handlers/EntryList.h"
#include "handlers/SignIn.h"
#include "store/SharedState.h"
#include "ui/HealthWindow.h"
#include "ui/MainWindow.h"

#include <QCryptographicHash>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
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
    HealthWindow* open() {
        QMenu* menu = window->findChild<QMenu*>(QStringLiteral("yj1"));
        for (QAction* action : menu->actions())
            if (action->text() == u("密码体检…"))
                action->trigger();
        HealthWindow* w = health();
        if (w && !QTest::qWaitForWindowActive(w))
            qWarning("the health window did not become active");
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
        QCOMPARE(s.ran, (QStringList{u("openHealthReport"), u("runHealthReport")}));
        QCOMPARE(w->windowTitle(), u("密码体检"));
        QVERIFY(!w->isModal());
        QCOMPARE(w->minimumSize(), w->maximumSize());

        QCOMPARE(under(w, HealthWindow::Empty), (QMap<QString, QString>{{u("工商银行"), u("密码为空")}}));
        QVERIFY(under(w, HealthWindow::Weak).value(u("mailuser")).startsWith(u("强度约 ")));
        QCOMPARE(under(w, HealthWindow::Reused), (QMap<QString, QString>{{u("a1"), u("第 1 组：2 项密码相同")},
                                                                         {u("b1"), u("第 1 组：2 项密码相同")}}));
        // When a password changed is not recorded yet: none is called old.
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
};

QTEST_MAIN(HealthWindowTest)
#include "test_health_window.moc"
