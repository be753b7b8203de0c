// The generator's strength words and refusal texts, and "使用" handing the password to the
// entry password box only.
#include "SignedInSession.h"

#include "handlers/Controls.h"
#include "handlers/GeneratedPassword.h"
#include "store/SharedState.h"

#include <QLineEdit>
#include <QTest>
#include <sodium.h>

using namespace norvik;

// Tests the strength words and text, the refusal messages and handing a generated password to the
// entry password box.
class GeneratedPasswordTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(sodium_init() >= 0); }

    // Each band includes its lower bound: 39.99 stays in the lowest band and 40.0 moves up. The
    // same holds at 75 and 100, and everything from 100 upward, 700 included, gets the top word.
    void strengthWordsChangeAtTheirBoundaries_data() {
        QTest::addColumn<double>("bits");
        QTest::addColumn<Text>("word");
        QTest::newRow("0") << 0.0 << "弱"_t;
        QTest::newRow("just under 40") << 39.99 << "弱"_t;
        QTest::newRow("40") << 40.0 << "一般"_t;
        QTest::newRow("just under 75") << 74.99 << "一般"_t;
        QTest::newRow("75") << 75.0 << "强"_t;
        QTest::newRow("just under 100") << 99.99 << "强"_t;
        QTest::newRow("100") << 100.0 << "很强"_t;
        QTest::newRow("700") << 700.0 << "很强"_t;
    }
    void strengthWordsChangeAtTheirBoundaries() {
        QFETCH(double, bits);
        QFETCH(Text, word);
        QCOMPARE(strengthWord(bits), word);
        // The full text must end with the same word inside full-width parentheses.
        QVERIFY(strengthText(bits).endsWith("（"_t + word + "）"_t));
    }

    // The bit count is cut, not rounded: 87.9 is shown as 87.
    void strengthTextShowsWholeBits() { QCOMPARE(strengthText(87.9), "强度：87 位（强）"_t); }

    // zxcvbn, not a count of characters: a dictionary word is weak whatever its length.
    void zxcvbnJudgesThePassword_data() {
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<Text>("word");
        QTest::newRow("dictionary word") << QByteArray("password") << "弱"_t;
        QTest::newRow("keyboard walk") << QByteArray("qwertyuiop") << "弱"_t;
        QTest::newRow("random, 20 of 94") << QByteArray("k#8Vq!2Rz@m4Xw$7Lp%3") << "很强"_t;
    }
    void zxcvbnJudgesThePassword() {
        QFETCH(QByteArray, password);
        QFETCH(Text, word);
        // The password goes in as std::string bytes. The expected words depend on its pattern, not
        // its length, so a ten-letter keyboard walk is still in the lowest band.
        QCOMPARE(strengthWord(passwordStrengthBits(password.toStdString())), word);
    }

    void everyRefusalSaysWhy_data() {
        QTest::addColumn<int>("refusal");
        QTest::addColumn<Text>("text");
        QTest::newRow("none") << int(GeneratorRefusal::None) << Text();
        QTest::newRow("length") << int(GeneratorRefusal::LengthOutOfRange) << "长度须在 4 到 128 之间，未生成密码。"_t;
        QTest::newRow("no characters") << int(GeneratorRefusal::NoCharacters)
                                       << "没有可用的字符：请至少选择一类字符，或少排除一些字符。未生成密码。"_t;
        QTest::newRow("class left empty") << int(GeneratorRefusal::ClassLeftEmpty)
                                          << "“数字”的字符全被排除，无法让每类字符至少出现一次。未生成密码。"_t;
        QTest::newRow("too short") << int(GeneratorRefusal::TooShortForClasses)
                                   << "可用的字符少于所选的字符类别，未生成密码。"_t;
    }
    void everyRefusalSaysWhy() {
        QFETCH(int, refusal);
        QFETCH(Text, text);
        GeneratorCheck check;
        check.refusal = static_cast<GeneratorRefusal>(refusal);
        // Setting emptyClass to Digit makes the ClassLeftEmpty text name the digit class; None
        // gives an empty text.
        check.emptyClass = CharacterClass::Digit;
        QCOMPARE(refusalText(check), text);
    }

    void usingThePasswordFillsOnlyThePasswordBox() {
        test::SignedInSession s;
        const MainControls& c = mainControls();
        setTextOf(c.entryAccountBox, "me");
        // Only the password box changes: the account keeps "me", and no message or log line
        // appears.
        QVERIFY(useGeneratedPassword("Ab3$Ab3$"));
        QCOMPARE(textOf(c.entryPasswordBox), Text("Ab3$Ab3$"));
        QCOMPARE(textOf(c.entryAccountBox), Text("me"));
        QVERIFY(s.messages.messages.isEmpty());
        QVERIFY(test::logMessages().isEmpty());
    }

    void usingThePasswordSignedOutChangesNothing() {
        test::SignedInSession s;
        // Clearing the user name makes the session count as signed out, so the box stays empty and
        // exactly one message is shown.
        shared().currentUser.userName.clear();
        QVERIFY(!useGeneratedPassword("Ab3$Ab3$"));
        QCOMPARE(textOf(mainControls().entryPasswordBox), Text());
        QCOMPARE(s.messages.messages, QList<Text>{"请先登录账号！"_t});
    }
};

QTEST_MAIN(GeneratedPasswordTest)
#include "test_generated_password.moc"
