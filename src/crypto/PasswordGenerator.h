#pragma once
// Random passwords from the printable ASCII characters a user chooses. Every character is drawn
// uniformly with libsodium's randombytes_uniform (no modulo bias); a password that misses one of
// the chosen classes is thrown away whole and drawn again, so every password that holds each
// chosen class is equally likely.
#include <array>
#include <string>
#include <string_view>

namespace norvik {

inline constexpr int kMinPasswordLength = 4;
inline constexpr int kMaxPasswordLength = 128;
inline constexpr int kDefaultPasswordLength = 20;

enum class CharacterClass { Upper, Lower, Digit, Symbol };
inline constexpr int kCharacterClassCount = 4;

// The characters of a class, before any are left out.
std::string_view classCharacters(CharacterClass c);
// Characters easily taken for one another on screen or paper.
std::string_view lookAlikeCharacters();

struct GeneratorChoices {
    int length = kDefaultPasswordLength;
    // Indexed by CharacterClass: 大写字母, 小写字母, 数字, 符号.
    std::array<bool, kCharacterClassCount> classes{true, true, true, true};
    bool leaveOutLookAlikes = true;
    // Characters the user does not want; only printable ASCII ones can occur at all.
    std::string leaveOut;
};

enum class GeneratorRefusal {
    None,
    LengthOutOfRange,    // length outside kMinPasswordLength..kMaxPasswordLength
    NoCharacters,        // no class chosen, or every character of the chosen ones left out
    ClassLeftEmpty,      // a chosen class has every one of its characters left out
    TooShortForClasses,  // fewer characters than chosen classes
};

struct GeneratorCheck {
    GeneratorRefusal refusal = GeneratorRefusal::None;
    CharacterClass emptyClass = CharacterClass::Upper;  // with ClassLeftEmpty
};

// Whether the choices allow a password, and if not, why.
GeneratorCheck checkChoices(const GeneratorChoices& choices);

// The characters a password may hold under the choices, class by class (chosen classes only).
std::array<std::string, kCharacterClassCount> allowedCharacters(const GeneratorChoices& choices);

// A new password under the choices, or "" when checkChoices refuses them. The caller wipes it.
std::string generatePassword(const GeneratorChoices& choices);

}  // namespace norvik
