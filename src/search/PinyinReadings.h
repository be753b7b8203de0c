#pragma once
// Pinyin readings of Chinese characters, taken from ICU's Han-Latin transliteration and cached
// per character. A reading is kept without tones, in lowercase ASCII ("zhong"); one with ü is kept
// twice, as "lu" and as "lv", the two ways people type it.
//
// ICU's Han-Latin transliterator gives one everyday reading per character. Its rule source also
// holds a few readings that apply only in context (重 in 重庆 is chóng), and the Han-Latin/Names
// variant holds the readings of surnames (单 shàn, 乐 yuè, 查 zhā); these are added as further
// readings of the character, so 重 matches by zhong and by chong. A reading that neither rule
// source holds (行 háng, 长 cháng) is not known.
#include <QString>

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace norvik {

class PinyinReadings {
public:
    PinyinReadings() = default;
    ~PinyinReadings();
    PinyinReadings(const PinyinReadings&) = delete;
    PinyinReadings& operator=(const PinyinReadings&) = delete;

    // The slot of a character with readings, -1 for any other character. Slots are dense,
    // counted from 0 in the order characters were first looked up.
    int slotOf(char32_t c);
    char32_t characterOf(int slot) const { return slots_[static_cast<std::size_t>(slot)].character; }
    // The syllable ids of a slot's readings, the everyday reading first.
    std::span<const std::uint16_t> syllablesOf(int slot) const;

    int syllableCount() const { return static_cast<int>(syllables_.size()); }
    const std::string& syllable(int id) const { return syllables_[static_cast<std::size_t>(id)]; }

    // Forgets every cached character (which characters were looked up says something about the
    // texts that were read) and wipes the cache's memory.
    void wipe();

    // The toneless forms of a reading as ICU writes it ("lǜ" gives "lu" and "lv"; "zhòng" gives
    // "zhong"); empty when it holds no Latin letter.
    static std::vector<std::string> tonelessForms(const QString& reading);
    // Whether ICU's transliterators could be made (they are made on first use).
    static bool available();

private:
    struct Slot {
        char32_t character = 0;
        std::uint32_t first = 0;  // into syllableIds_
        std::uint32_t count = 0;
    };
    int lookUp(char32_t c);
    std::uint16_t syllableId(const std::string& text);

    // Per plane of 65,536 code points: 0 not looked up yet, 1 no readings, n >= 2 slot n - 2.
    std::vector<std::uint32_t> planes_[17];
    std::vector<Slot> slots_;
    std::vector<std::uint16_t> syllableIds_;
    std::vector<std::string> syllables_;
    std::unordered_map<std::string, std::uint16_t> syllableIndex_;
};

}  // namespace norvik
