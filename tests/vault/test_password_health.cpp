// The health report's rules, without a window: which passwords are empty, weak, reused, old or
// guessable from their entry, and the streaming check against a list of leaked passwords.
#include "crypto/Secrets.h"
#include "platform/CodePage.h"
#include "vault/PasswordHealth.h"

#include <QBuffer>
#include <QTest>
#include <algorithm>

using namespace norvik;

namespace {

QString q(const char* utf8) {
    return QString::fromUtf8(utf8);
}

const QDateTime kNow(QDate(2026, 12, 13), QTime(8, 0), Qt::UTC);

HealthEntry entry(const Text& account, const Text& password) {
    HealthEntry e;
    e.category = "bank";
    e.account = account;
    e.password = password;
    return e;
}

QList<HealthFinding> check(const QList<HealthEntry>& entries, int maxAgeDays = 365) {
    StrengthCache cache;
    return checkPasswordHealth(entries, HealthOptions{maxAgeDays, kNow}, cache);
}

// A list in the public download's format, sorted, holding the hashes of these passwords (with
// count 7 each) among filler hashes.
QByteArray listOf(const QList<QString>& leaked, int filler = 500) {
    QList<QByteArray> hashes;
    for (const QString& password : leaked)
        hashes.append(breachHashOf(password) + ":7");
    for (int i = 0; i < filler; ++i)
        hashes.append(sha1UpperHex(QByteArray("filler-") + QByteArray::number(i)) + ":" + QByteArray::number(i + 1));
    std::sort(hashes.begin(), hashes.end());
    return hashes.join("\r\n") + "\r\n";
}

BreachOutcome checkList(const QByteArray& list, const QList<QString>& passwords) {
    QByteArray bytes = list;
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    QList<QByteArray> hashes;
    for (const QString& password : passwords)
        hashes.append(breachHashOf(password));
    return checkBreachList(device, hashes);
}

}  // namespace

class PasswordHealthTest : public QObject {
    Q_OBJECT
private slots:
    // Every rule by which a password can be guessed from its own entry, alone and together.
    void guessableFromTheEntry_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("account");
        QTest::addColumn<unsigned>("rules");
        QTest::newRow("unrelated") << q("kT9#vW2q!zL") << q("zhangwei@example.com") << 0u;
        QTest::newRow("equals the account") << q("zhangwei") << q("zhangwei") << unsigned(ContainsAccount);
        QTest::newRow("contains it, any case") << q("ZhangWei!2024x") << q("zhangwei") << unsigned(ContainsAccount);
        QTest::newRow("the part before @")
            << q("zhangwei_pw") << q("zhangwei@example.com") << unsigned(ContainsAccount);
        QTest::newRow("short account does not count") << q("abc-secret") << q("abc") << 0u;
        QTest::newRow("short part before @ does not count") << q("li-secret-x") << q("li@example.com") << 0u;
        QTest::newRow("Chinese account") << q("张伟的密码") << q("张伟的密") << unsigned(ContainsAccount);
        QTest::newRow("phone number") << q("13812345678") << q("") << unsigned(PhoneNumber | QqNumber);
        QTest::newRow("phone with three before") << q("abc13812345678") << q("") << unsigned(PhoneNumber | QqNumber);
        QTest::newRow("phone with four around: too many") << q("ab13812345678cd") << q("") << 0u;
        QTest::newRow("phone and one more digit") << q("138123456789") << q("") << unsigned(PhoneNumber | QqNumber);
        QTest::newRow("date yyyyMMdd") << q("19900101") << q("") << unsigned(DateDigits | QqNumber);
        QTest::newRow("invalid date") << q("19991399") << q("") << unsigned(QqNumber);
        QTest::newRow("leap day") << q("20000229") << q("") << unsigned(DateDigits | QqNumber);
        QTest::newRow("no leap day") << q("19990229") << q("") << unsigned(QqNumber);
        QTest::newRow("date yyMMdd") << q("wx900315") << q("") << unsigned(DateDigits | QqNumber);
        QTest::newRow("date MMdd") << q("ab0521") << q("") << unsigned(DateDigits);
        QTest::newRow("QQ number") << q("10086123") << q("") << unsigned(QqNumber);
        QTest::newRow("QQ cannot start with 0") << q("x09876") << q("") << 0u;
        QTest::newRow("four digits are no QQ") << q("a1234") << q("") << 0u;
        QTest::newRow("account and number") << q("li.ming1990") << q("li.ming") << unsigned(ContainsAccount);
    }
    void guessableFromTheEntry() {
        QFETCH(QString, password);
        QFETCH(QString, account);
        QFETCH(unsigned, rules);
        QCOMPARE(guessRulesOf(password, account), rules);
    }

    // Empty, weak, reused in any category, guessable: each found, and nothing else reported.
    void findsEachKindOfProblem() {
        QList<HealthEntry> entries{entry("alice", "Tr0ub4dor&3-horse-staple-kite"),  // fine
                                   entry("bob", ""),                                 // empty
                                   entry("carol", "password1"),                      // weak
                                   entry("dave", "Correct-Horse-9871-Battery"),      // reused
                                   entry("erin", "13912345678"),                     // phone
                                   entry("frank", "Correct-Horse-9871-Battery")};    // reused
        entries[5].category = "mail";
        const QList<HealthFinding> found = check(entries);
        QCOMPARE(found.size(), entries.size());
        QVERIFY(!found[0].hasProblem());
        QVERIFY(found[0].bits >= kWeakBelowBits);
        QVERIFY(found[1].empty && !found[1].weak && found[1].reuseGroup < 0);
        QVERIFY(found[2].weak && found[2].bits < kWeakBelowBits);
        QCOMPARE(found[3].reuseGroup, 0);
        QCOMPARE(found[5].reuseGroup, 0);
        QVERIFY(!found[3].weak);
        QCOMPARE(found[4].guessRules, unsigned(PhoneNumber | QqNumber));
        QCOMPARE(found[2].reuseGroup, -1);
    }

    // zxcvbn is told the account: a password made of it is weak although it looks strong alone.
    void theAccountIsAUserWord() {
        QVERIFY(strengthBits("Xk7pQz9wLm1", {}) >= kWeakBelowBits);
        QVERIFY(check({entry("Xk7pQz9wLm", "Xk7pQz9wLm1")})[0].weak);
    }

    // Only a real time of the password's last change makes it old; an estimate never does, and 0
    // means never.
    void oldPasswords_data() {
        QTest::addColumn<int>("daysAgo");
        QTest::addColumn<bool>("estimate");
        QTest::addColumn<int>("maxAge");
        QTest::addColumn<bool>("old");
        QTest::newRow("younger") << 30 << false << 365 << false;
        QTest::newRow("exactly the limit") << 365 << false << 365 << false;
        QTest::newRow("older") << 400 << false << 365 << true;
        QTest::newRow("older but estimated") << 4000 << true << 365 << false;
        QTest::newRow("limit 0: never") << 4000 << false << 0 << false;
        QTest::newRow("own limit") << 40 << false << 30 << true;
    }
    void oldPasswords() {
        QFETCH(int, daysAgo);
        QFETCH(bool, estimate);
        QFETCH(int, maxAge);
        QFETCH(bool, old);
        HealthEntry e = entry("alice", "Tr0ub4dor&3-horse-staple-kite");
        e.passwordChanged = kNow.addDays(-daysAgo);
        e.changedIsEstimate = estimate;
        QCOMPARE(check({e}, maxAge)[0].old, old);
    }

    // A second report over the same entries takes zxcvbn's estimates from the cache; a cancelled
    // report says so and stops.
    void cacheAndCancel() {
        QList<HealthEntry> entries;
        for (int i = 0; i < 300; ++i)
            entries.append(entry("user" + Text::number(i), "pw-" + Text::number(i * 7919)));
        StrengthCache cache;
        const QList<HealthFinding> first = checkPasswordHealth(entries, HealthOptions{365, kNow}, cache);
        for (int i = 0; i < entries.size(); ++i)
            QVERIFY(cache.find(
                cache.prints().of({toQString(entries[i].password).toUtf8(), toQString(entries[i].account).toUtf8()})));
        const QList<HealthFinding> second = checkPasswordHealth(entries, HealthOptions{365, kNow}, cache);
        for (int i = 0; i < entries.size(); ++i)
            QCOMPARE(second[i].bits, first[i].bits);

        std::atomic<bool> cancel{true};
        bool cancelled = false;
        QVERIFY(checkPasswordHealth(entries, HealthOptions{365, kNow}, cache, &cancel, {}, &cancelled).isEmpty());
        QVERIFY(cancelled);
    }

    // The list is read in one pass against the user's hashes, whatever their order; passwords
    // are hashed from their UTF-8 bytes, as the public lists are.
    void breachListMarksLeakedPasswords() {
        const QList<QString> leaked{q("password1"), q("密码123456")};
        const QByteArray list = listOf(leaked);
        const BreachOutcome outcome = checkList(list, {q("密码123456"), q("not-in-the-list-42"), q("password1")});
        QVERIFY2(outcome.ok(), outcome.error.constData());
        QCOMPARE(outcome.counts.size(), 2);
        QCOMPARE(outcome.counts.value(breachHashOf(q("password1"))), std::int64_t{7});
        QCOMPARE(outcome.counts.value(breachHashOf(q("密码123456"))), std::int64_t{7});
        QCOMPARE(breachHashOf(q("password")), QByteArray("5BAA61E4C9B93F3F0682250B6CF8331B7EE68FD8"));
    }

    // What is wrong with a list stops the check with a message naming the line; nothing is marked.
    void breachListRefusals_data() {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QByteArray>("says");
        const QByteArray a = sha1UpperHex("a"), b = sha1UpperHex("b");
        const QByteArray low = std::min(a, b), high = std::max(a, b);
        QTest::newRow("out of order") << high + ":1\n" + low + ":2\n"
                                      << "第 2 行"_t + "不按顺序排列"_t;
        QTest::newRow("NTLM hashes") << QByteArray("8846F7EAEE8FB117AD06BDD830B7586C:3\n")
                                     << "第 1 行"_t + "不是 40 位十六进制"_t;
        QTest::newRow("not hex") << QByteArray(40, 'G') + ":1\n"
                                 << "第 1 行"_t;
        QTest::newRow("bad count") << low + ":x\n"
                                   << "第 1 行"_t + "的次数不是数字"_t;
    }
    void breachListRefusals() {
        QFETCH(QByteArray, list);
        QFETCH(QByteArray, says);
        const BreachOutcome outcome = checkList(list, {q("a"), q("b")});
        QVERIFY(!outcome.ok());
        QVERIFY2(outcome.error.contains(says), outcome.error.constData());
        QVERIFY(outcome.counts.isEmpty());
    }

    // A found hash is as good as the password to anyone who guesses: its bytes are zero once the
    // outcome is wiped (the copy taken here shares them).
    void foundHashesAreWipedInPlace() {
        BreachOutcome outcome = checkList(listOf({q("hunter2")}), {q("hunter2")});
        QVERIFY(outcome.ok());
        QCOMPARE(outcome.counts.size(), 1);
        const QByteArray shared = outcome.counts.cbegin().key();
        QCOMPARE(shared, breachHashOf(q("hunter2")));
        outcome.wipe();
        QVERIFY(outcome.counts.isEmpty());
        QCOMPARE(shared, QByteArray(40, '\0'));
    }

    // Lower-case hashes, lists without counts or a last line end, and lines cut by the read's
    // pieces all read as the download's format.
    void breachListLeniencies() {
        QByteArray list = listOf({q("hunter2")}, 200000).toLower();
        list.chop(2);  // no last line end
        const BreachOutcome outcome = checkList(list, {q("hunter2")});
        QVERIFY2(outcome.ok(), outcome.error.constData());
        QCOMPARE(outcome.counts.value(breachHashOf(q("hunter2"))), std::int64_t{7});
        const BreachOutcome bare = checkList(breachHashOf(q("x")) + "\n", {q("x")});
        QCOMPARE(bare.counts.value(breachHashOf(q("x"))), std::int64_t{1});
    }
};

QTEST_GUILESS_MAIN(PasswordHealthTest)
#include "test_password_health.moc"
