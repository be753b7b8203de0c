/*
 * Turns GeneratorChoices into a password. allowedCharacters filters each chosen class through the
 * look-alike and leave-out rules. checkChoices uses the same sets to refuse choices that no
 * password can meet. generatePassword runs that check, pools the allowed characters, draws each
 * position uniformly from the pool, and draws the whole password again until every chosen class
 * appears.
 */
#include "crypto/PasswordGenerator.h"

#include <sodium.h>

#include <algorithm>

namespace norvik {

namespace {

constexpr std::string_view kUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view kLower = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kDigits = "0123456789";
constexpr std::string_view kSymbols = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
constexpr std::string_view kLookAlikes = "0Oo1lI|";

// A password that misses a class is drawn again. Even the least likely case (three classes left
// with one character each beside the 32 symbols, length 4) succeeds about once in 2,000 draws,
// so this bound is never reached in practice; it only guarantees that the loop ends.
constexpr int kMaxDraws = 10'000'000;

// Index i maps to CharacterClass by declared order (Upper, Lower, Digit, Symbol), which is also
// the order of GeneratorChoices::classes.
CharacterClass classAt(int i) {
    return static_cast<CharacterClass>(i);
}

}  // namespace

std::string_view classCharacters(CharacterClass c) {
    switch (c) {
    case CharacterClass::Upper: return kUpper;
    case CharacterClass::Lower: return kLower;
    case CharacterClass::Digit: return kDigits;
    case CharacterClass::Symbol: return kSymbols;
    }
    return {};
}

std::string_view lookAlikeCharacters() {
    return kLookAlikes;
}

std::array<std::string, kCharacterClassCount> allowedCharacters(const GeneratorChoices& choices) {
    std::array<std::string, kCharacterClassCount> allowed;
    for (int i = 0; i < kCharacterClassCount; ++i) {
        if (!choices.classes[static_cast<std::size_t>(i)])
            continue;
        for (const char c : classCharacters(classAt(i))) {
            // With leaveOutLookAlikes set, for example, 'O' leaves Upper, '0' leaves Digit and '|'
            // leaves Symbol.
            const bool lookAlike = choices.leaveOutLookAlikes && kLookAlikes.find(c) != std::string_view::npos;
            if (!lookAlike && choices.leaveOut.find(c) == std::string::npos)
                allowed[static_cast<std::size_t>(i)].push_back(c);
        }
    }
    return allowed;
}

GeneratorCheck checkChoices(const GeneratorChoices& choices) {
    GeneratorCheck check;
    // The first failing check is reported, in this order: length, no characters at all, the first
    // chosen class left empty, then length against the number of chosen classes. Example: all
    // classes chosen with "0123456789" left out gives ClassLeftEmpty with emptyClass Digit.
    if (choices.length < kMinPasswordLength || choices.length > kMaxPasswordLength) {
        check.refusal = GeneratorRefusal::LengthOutOfRange;
        return check;
    }
    const auto allowed = allowedCharacters(choices);
    std::size_t total = 0;
    int chosen = 0;
    for (const std::string& chars : allowed)
        total += chars.size();
    if (total == 0) {
        check.refusal = GeneratorRefusal::NoCharacters;
        return check;
    }
    for (int i = 0; i < kCharacterClassCount; ++i) {
        if (!choices.classes[static_cast<std::size_t>(i)])
            continue;
        ++chosen;
        if (allowed[static_cast<std::size_t>(i)].empty()) {
            check.refusal = GeneratorRefusal::ClassLeftEmpty;
            check.emptyClass = classAt(i);
            return check;
        }
    }
    if (choices.length < chosen || static_cast<int>(total) < chosen)
        check.refusal = GeneratorRefusal::TooShortForClasses;
    return check;
}

std::string generatePassword(const GeneratorChoices& choices) {
    if (checkChoices(choices).refusal != GeneratorRefusal::None || sodium_init() < 0)
        return std::string();
    auto allowed = allowedCharacters(choices);
    std::string pool;
    // The four class sets are disjoint, so the pool holds each allowed character once and each is
    // equally likely at every position.
    for (const std::string& chars : allowed)
        pool += chars;
    // Which class each pool character belongs to.
    std::array<bool, 128> inClass[kCharacterClassCount]{};
    for (int i = 0; i < kCharacterClassCount; ++i)
        for (const char c : allowed[static_cast<std::size_t>(i)])
            inClass[i][static_cast<unsigned char>(c)] = true;

    const auto length = static_cast<std::size_t>(choices.length);
    std::string password(length, '\0');
    for (int draw = 0; draw < kMaxDraws; ++draw) {
        std::array<bool, kCharacterClassCount> seen{};
        for (std::size_t n = 0; n < length; ++n) {
            // randombytes_uniform returns a value below pool.size(). checkChoices has already
            // ensured the pool is not empty.
            const char c = pool[randombytes_uniform(static_cast<std::uint32_t>(pool.size()))];
            password[n] = c;
            for (int i = 0; i < kCharacterClassCount; ++i)
                seen[static_cast<std::size_t>(i)] =
                    seen[static_cast<std::size_t>(i)] || inClass[i][static_cast<unsigned char>(c)];
        }
        bool complete = true;
        for (int i = 0; i < kCharacterClassCount; ++i)
            if (choices.classes[static_cast<std::size_t>(i)] && !seen[static_cast<std::size_t>(i)])
                complete = false;
        if (complete)
            return password;
    }
    // Reached only when every draw missed a class; the last draw is wiped before the empty result
    // is returned.
    sodium_memzero(password.data(), password.size());
    return std::string();
}

}  // namespace norvik
