/*
 * Turns a generated password into what the generator window shows and uses. It produces a zxcvbn
 * bit estimate, a word from fixed bit thresholds, the line built from both, and the text for each
 * generator refusal. It also hands the password to the entry password box once the sign-in check
 * passes.
 */
#include "handlers/GeneratedPassword.h"

#include "handlers/MessageService.h"
#include "handlers/Controls.h"

#include "vault/PasswordHealth.h"

#include <QLineEdit>

#include <cmath>

namespace norvik {

double passwordStrengthBits(const std::string& password) {
    // A generated password never holds a zero byte (the generator draws printable characters), so
    // zxcvbn reads the whole of it.
    return strengthBits(QByteArray::fromStdString(password), {});
}

// The thresholds are strict upper bounds tested in rising order, so exactly 40 bits is already 一般;
// 87 bits fails the first two tests and stops at the third with 强.
Text strengthWord(double bits) {
    if (bits < 40)
        return "弱"_t;
    if (bits < 75)
        return "一般"_t;
    if (bits < 100)
        return "强"_t;
    return "很强"_t;
}

Text strengthText(double bits) {
    // The bits are floored only for printing, while the word uses the unrounded value, so 39.9
    // bits shows as 39 with 弱.
    return "强度："_t + Text::number(static_cast<int>(std::floor(bits))) + " 位（"_t + strengthWord(bits) + "）"_t;
}

Text refusalText(const GeneratorCheck& check) {
    switch (check.refusal) {
    case GeneratorRefusal::None: return Text();
    case GeneratorRefusal::LengthOutOfRange:
        return "长度须在 "_t + Text::number(kMinPasswordLength) + " 到 "_t + Text::number(kMaxPasswordLength) +
               " 之间，未生成密码。"_t;
    case GeneratorRefusal::NoCharacters: return "没有可用的字符：请至少选择一类字符，或少排除一些字符。未生成密码。"_t;
    case GeneratorRefusal::ClassLeftEmpty: {
        // Indexed by the numeric value of check.emptyClass, so this order must follow that enum's
        // order.
        static const char* const names[] = {"大写字母", "小写字母", "数字", "符号"};
        return "“"_t + textFromUtf8(names[static_cast<int>(check.emptyClass)]) +
               "”的字符全被排除，无法让每类字符至少出现一次。未生成密码。"_t;
    }
    case GeneratorRefusal::TooShortForClasses: return "可用的字符少于所选的字符类别，未生成密码。"_t;
    }
    return Text();
}

bool useGeneratedPassword(const std::string& password) {
    if (!requireSignedIn())
        return false;
    if (QLineEdit* box = mainControls().entryPasswordBox)
        box->setText(QString::fromLatin1(password.data(), static_cast<qsizetype>(password.size())));
    return true;
}

}  // namespace norvik
