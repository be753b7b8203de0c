// The generator: chosen classes each present, characters left out never drawn, bounds and
// refusals, and draws that favour no character.
#include "crypto/PasswordGenerator.h"

#include <QTest>
#include <sodium.h>

#include <cmath>
#include <map>

using namespace norvik;

namespace {

using Classes = std::array<bool, kCharacterClassCount>;

// Builds GeneratorChoices from positional arguments. lookAlikes defaults to true, so any row that
// omits it also leaves the look-alike characters out. The leave-out string is moved into the
// struct.
GeneratorChoices choicesOf(int length, Classes classes, bool lookAlikes = true, std::string leaveOut = {}) {
    GeneratorChoices c;
    c.length = length;
    c.classes = classes;
    c.leaveOutLookAlikes = lookAlikes;
    c.leaveOut = std::move(leaveOut);
    return c;
}

// True when at least one character of chars occurs in password. An empty chars can never match, so
// it yields false.
bool holdsAnyOf(const std::string& password, std::string_view chars) {
    return password.find_first_of(chars) != std::string::npos;
}

}  // namespace

// Registering these types lets them be QTest data columns. The Classes alias is what allows
// std::array<bool, N> to pass through the macro, whose comma would otherwise split the argument.
Q_DECLARE_METATYPE(Classes)
Q_DECLARE_METATYPE(GeneratorChoices)
Q_DECLARE_METATYPE(GeneratorRefusal)
Q_DECLARE_METATYPE(CharacterClass)

class PasswordGeneratorTest : public QObject {
    Q_OBJECT
private slots:
    // libsodium returns a negative value only when initialisation fails; 0 and 1 both mean it is
    // ready. Every later test needs it ready.
    void initTestCase() { QVERIFY(sodium_init() >= 0); }

    // The loop at 54 proves that "0Oo1lI|" all belong to the look-alike set. The absence check at
    // 53 therefore covers those seven characters.
    void defaultsAreTwentyOfEveryClassWithoutLookAlikes() {
        const GeneratorChoices defaults;
        QCOMPARE(defaults.length, 20);
        QVERIFY(defaults.leaveOutLookAlikes);
        QVERIFY(defaults.leaveOut.empty());
        // Two hundred draws, because a single password could meet every class rule by luck even if
        // the rule were not enforced.
        for (int n = 0; n < 200; ++n) {
            const std::string password = generatePassword(defaults);
            QCOMPARE(password.size(), std::size_t(20));
            for (int c = 0; c < kCharacterClassCount; ++c)
                QVERIFY(holdsAnyOf(password, classCharacters(static_cast<CharacterClass>(c))));
            QVERIFY(!holdsAnyOf(password, lookAlikeCharacters()));
            for (const char ch : std::string_view("0Oo1lI|"))
                QVERIFY(lookAlikeCharacters().find(ch) != std::string_view::npos);
        }
    }

    // Only chosen classes occur, each at least once, even at the shortest length.
    void everyChosenClassAndNoOther_data() {
        QTest::addColumn<Classes>("classes");
        QTest::addColumn<int>("length");
        // Length 4 is the shortest accepted length, as the refusal rows show. With all four
        // classes at length 4, each class supplies exactly one character.
        QTest::newRow("upper") << Classes{true, false, false, false} << 4;
        QTest::newRow("lower and digits") << Classes{false, true, true, false} << 4;
        QTest::newRow("symbols") << Classes{false, false, false, true} << 30;
        QTest::newRow("digits and symbols") << Classes{false, false, true, true} << 4;
        QTest::newRow("all four at length 4") << Classes{true, true, true, true} << 4;
        QTest::newRow("all four at length 128") << Classes{true, true, true, true} << 128;
    }
    void everyChosenClassAndNoOther() {
        QFETCH(Classes, classes);
        QFETCH(int, length);
        // Look-alikes are kept so that each chosen class is drawn from its whole set.
        const GeneratorChoices choices = choicesOf(length, classes, false);
        for (int n = 0; n < 300; ++n) {
            const std::string password = generatePassword(choices);
            QCOMPARE(static_cast<int>(password.size()), length);
            for (int c = 0; c < kCharacterClassCount; ++c) {
                const bool present = holdsAnyOf(password, classCharacters(static_cast<CharacterClass>(c)));
                // Classes is indexed in CharacterClass order: entry 0 is Upper, and the fourth is
                // symbols.
                if (classes[static_cast<std::size_t>(c)])
                    QVERIFY(present);
                else
                    QVERIFY(!present);
            }
        }
    }

    // Lower case and digits are chosen with look-alikes kept. The box removes a to y and 0 to 8,
    // so only z and 9 remain, one per class.
    void charactersLeftOutAreNeverDrawn() {
        // Only "z" and "9" are left: every password is made of them and holds both.
        const GeneratorChoices narrow =
            choicesOf(10, {false, true, true, false}, false, "abcdefghijklmnopqrstuvwxy012345678");
        for (int n = 0; n < 100; ++n) {
            const std::string password = generatePassword(narrow);
            // find_first_not_of returns npos only when every character is z or 9.
            QCOMPARE(password.find_first_not_of("z9"), std::string::npos);
            QVERIFY(holdsAnyOf(password, "z") && holdsAnyOf(password, "9"));
        }
        // Non-ASCII and repeated characters in the box do no harm.
        const GeneratorChoices repeated = choicesOf(20, {true, true, true, true}, true, "aaa\xe4\xb8\xad!!");
        for (int n = 0; n < 100; ++n)
            QVERIFY(!holdsAnyOf(generatePassword(repeated), "a!0Oo1lI|"));
    }

    // If digit draws are uniform, a given digit is missing from 128 draws with probability
    // 0.9^128, about 1.4e-6.
    void lookAlikesComeBackWhenAllowed() {
        // Digits only, 128 long: without the option, "0" and "1" are all but certain to occur.
        const std::string password = generatePassword(choicesOf(128, {false, false, true, false}, false));
        QVERIFY(holdsAnyOf(password, "0") && holdsAnyOf(password, "1"));
        const std::string without = generatePassword(choicesOf(128, {false, false, true, false}, true));
        QVERIFY(!holdsAnyOf(without, "01"));
    }

    void lengthBoundsAndRefusals_data() {
        QTest::addColumn<GeneratorChoices>("choices");
        QTest::addColumn<GeneratorRefusal>("refusal");
        QTest::addColumn<CharacterClass>("emptyClass");
        const Classes all{true, true, true, true};
        // Lengths 3 and 129 sit just outside the accepted range of 4 to 128, which rows 116 and
        // 117 bracket.
        QTest::newRow("length 3") << choicesOf(3, all) << GeneratorRefusal::LengthOutOfRange << CharacterClass::Upper;
        QTest::newRow("length 4") << choicesOf(4, all) << GeneratorRefusal::None << CharacterClass::Upper;
        QTest::newRow("length 128") << choicesOf(128, all) << GeneratorRefusal::None << CharacterClass::Upper;
        QTest::newRow("length 129") << choicesOf(129, all) << GeneratorRefusal::LengthOutOfRange
                                    << CharacterClass::Upper;
        QTest::newRow("no class") << choicesOf(20, {false, false, false, false}) << GeneratorRefusal::NoCharacters
                                  << CharacterClass::Upper;
        // Leaving out every digit empties the only chosen class. That gives NoCharacters, not
        // ClassLeftEmpty.
        QTest::newRow("every character left out") << choicesOf(20, {false, false, true, false}, false, "0123456789")
                                                  << GeneratorRefusal::NoCharacters << CharacterClass::Upper;
        // Look-alikes remove 0 and 1, and the box removes 2 to 9. Digits become empty while lower
        // case still has characters, so the refusal names Digit.
        QTest::newRow("look-alikes and the box empty the digits")
            << choicesOf(20, {false, true, true, false}, true, "23456789") << GeneratorRefusal::ClassLeftEmpty
            << CharacterClass::Digit;
        QTest::newRow("one digit left") << choicesOf(20, {false, true, true, false}, true, "3456789")
                                        << GeneratorRefusal::None << CharacterClass::Upper;
    }
    // emptyClass is compared only for ClassLeftEmpty rows; other rows never read it. Any refusal
    // must also make generatePassword return an empty string.
    void lengthBoundsAndRefusals() {
        QFETCH(GeneratorChoices, choices);
        QFETCH(GeneratorRefusal, refusal);
        QFETCH(CharacterClass, emptyClass);
        const GeneratorCheck check = checkChoices(choices);
        QCOMPARE(check.refusal, refusal);
        if (refusal == GeneratorRefusal::ClassLeftEmpty)
            QCOMPARE(check.emptyClass, emptyClass);
        const std::string password = generatePassword(choices);
        if (refusal == GeneratorRefusal::None)
            QCOMPARE(static_cast<int>(password.size()), choices.length);
        else
            QVERIFY(password.empty());
    }

    // Within each class every character is equally likely (the rule that every class occurs
    // favours small classes as a whole, never one character over another of its class). The
    // bound, mean plus ten standard deviations of the chi-square statistic, is never crossed by
    // chance, yet the 10 % excess that a modulo draw gives some characters crosses it.
    void noCharacterIsFavoured() {
        // 20000 passwords of 20 characters give 400000 draws, counted per character.
        const GeneratorChoices choices = choicesOf(20, {true, true, true, true}, false);
        std::map<char, long> counts;
        const int passwords = 20000;
        for (int n = 0; n < passwords; ++n)
            for (const char c : generatePassword(choices))
                ++counts[c];
        for (int k = 0; k < kCharacterClassCount; ++k) {
            const std::string_view chars = classCharacters(static_cast<CharacterClass>(k));
            long total = 0;
            for (const char c : chars)
                total += counts[c];
            // Counts are compared only within one class. The share the at-least-one rule gives
            // small classes therefore moves every character of a class together and does not raise
            // the statistic.
            const double expected = static_cast<double>(total) / static_cast<double>(chars.size());
            double chiSquare = 0;
            for (const char c : chars) {
                const double d = static_cast<double>(counts[c]) - expected;
                chiSquare += d * d / expected;
            }
            // Chi-square has mean df and variance 2df. A 26-character class, for example, gives df
            // 25 and a bound of 25 + 10·√50 ≈ 95.7.
            const double df = static_cast<double>(chars.size() - 1);
            QVERIFY2(chiSquare < df + 10 * std::sqrt(2 * df),
                     qPrintable(QStringLiteral("class %1: chi-square %2 with %3 degrees of freedom")
                                    .arg(k)
                                    .arg(chiSquare)
                                    .arg(df)));
        }
    }
};

// A QCoreApplication main is enough, since nothing here needs widgets.
QTEST_GUILESS_MAIN(PasswordGeneratorTest)
#include "test_password_generator.moc"
