#pragma once
// What the generator window needs beyond drawing characters: zxcvbn's strength estimate, its
// word, the texts of refusals, and handing the password to the entry editor.
#include "crypto/PasswordGenerator.h"
#include "platform/CodePage.h"

#include <string>

namespace norvik {

// zxcvbn's estimate of the guessing work, in bits.
double passwordStrengthBits(const std::string& password);
// 弱 under 40 bits, 一般 under 75, 强 under 100, 很强 from 100.
Text strengthWord(double bits);
// The line the window shows under the password, such as "强度：87 位（强）".
Text strengthText(double bits);

// Why the choices give no password, as the window says it; "" when they do.
Text refusalText(const GeneratorCheck& check);

// "使用": the password goes into the entry password box (编辑框4) and nowhere else. False, after
// "请先登录账号！", when nobody is signed in.
bool useGeneratedPassword(const std::string& password);

}  // namespace norvik
