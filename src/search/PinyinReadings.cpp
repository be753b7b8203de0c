/*
 * Maps Chinese characters to ids of toneless pinyin syllables. A process-wide IcuPinyin, built on
 * first use, gives each character's readings. slotOf caches one answer per code point, and lookUp
 * turns readings into forms with tonelessForms and interns each form once through syllableId. Each
 * slot names a run of ids in syllableIds_. wipe clears only the per-object tables; the ICU data
 * stays.
 */
#include "search/PinyinReadings.h"
#include "crypto/Secrets.h"

#include <QList>
#include <QStringList>
#include <unicode/translit.h>
#include <unicode/uscript.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <unordered_map>

namespace norvik {

namespace {

QString fromIcu(const icu::UnicodeString& s) {
    return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

// ICU's transliterators and the extra readings of their rule sources. Made once per process on
// first use: compiling Han-Latin takes ICU about 150 ms. They hold no user data.
struct IcuPinyin {
    std::unique_ptr<icu::Transliterator> hanLatin;
    // Readings that the rules give a character only in context or as a surname.
    std::unordered_map<char32_t, std::vector<QString>> extraReadings;

    IcuPinyin() {
        UErrorCode status = U_ZERO_ERROR;
        // On failure hanLatin stays null, which makes available() false and every readingsOf
        // empty. The Names variant is tried only after the main transliterator succeeds, and its
        // failure is ignored.
        hanLatin.reset(icu::Transliterator::createInstance("Han-Latin", UTRANS_FORWARD, status));
        if (U_FAILURE(status)) {
            hanLatin.reset();
            return;
        }
        collectExtraReadings(*hanLatin);
        status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> names(
            icu::Transliterator::createInstance("Han-Latin/Names", UTRANS_FORWARD, status));
        if (U_SUCCESS(status) && names)
            collectExtraReadings(*names);
    }

    // Rules of the form  context{字}context > reading;  name one character's reading where the
    // context holds. Those readings are what ICU knows beyond the one everyday reading.
    void collectExtraReadings(const icu::Transliterator& t) {
        icu::UnicodeString source;
        t.toRules(source, false);
        const QString rules = fromIcu(source);
        for (const QString& rule : rules.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            // Each search starts after the previous find, which keeps brace, brace and arrow in
            // order. A line that lacks one of them, or whose last semicolon comes before the
            // arrow, is skipped.
            const qsizetype open = rule.indexOf(QLatin1Char('{'));
            const qsizetype close = rule.indexOf(QLatin1Char('}'), open + 1);
            const qsizetype arrow = rule.indexOf(QLatin1Char('>'), close + 1);
            const qsizetype end = rule.lastIndexOf(QLatin1Char(';'));
            if (open < 0 || close < 0 || arrow < 0 || end < arrow)
                continue;
            const QList<uint> inside = rule.mid(open + 1, close - open - 1).toUcs4();
            if (inside.size() != 1 || !isHan(inside.first()))
                continue;
            QString reading = rule.mid(arrow + 1, end - arrow - 1).trimmed();
            reading.remove(QLatin1Char('\''));
            // A reading with a blank in it spans several syllables and cannot belong to one
            // character, so it is not kept.
            if (!reading.isEmpty() && !reading.contains(QLatin1Char(' ')))
                extraReadings[inside.first()].push_back(reading);
        }
    }

    static bool isHan(char32_t c) {
        UErrorCode status = U_ZERO_ERROR;
        return uscript_getScript(static_cast<UChar32>(c), &status) == USCRIPT_HAN && U_SUCCESS(status);
    }

    // The readings of one character, the everyday one first; empty for a character ICU does
    // not transliterate.
    std::vector<QString> readingsOf(char32_t c) const {
        std::vector<QString> readings;
        if (!hanLatin || !isHan(c))
            return readings;
        icu::UnicodeString text(static_cast<UChar32>(c));
        const icu::UnicodeString original = text;
        hanLatin->transliterate(text);
        // An unchanged text means the transliterator has no reading for the character, so the
        // character itself is not taken as a reading.
        if (text != original) {
            for (const QString& part : fromIcu(text).split(QLatin1Char(' '), Qt::SkipEmptyParts))
                readings.push_back(part);
        }
        if (const auto extra = extraReadings.find(c); extra != extraReadings.end())
            readings.insert(readings.end(), extra->second.begin(), extra->second.end());
        return readings;
    }
};

const IcuPinyin& icuPinyin() {
    static const IcuPinyin pinyin;
    return pinyin;
}

}  // namespace

PinyinReadings::~PinyinReadings() {
    wipe();
}

bool PinyinReadings::available() {
    return icuPinyin().hanLatin != nullptr;
}

std::vector<std::string> PinyinReadings::tonelessForms(const QString& reading) {
    std::string plain;
    bool umlaut = false;
    // Decomposing splits each toned vowel into its letter and combining marks. The tone marks fall
    // outside a–z and are dropped. Tracing "lǜ": the letters give "lu", and the diaeresis right
    // after u sets umlaut.
    const QString decomposed = reading.normalized(QString::NormalizationForm_D);
    for (qsizetype i = 0; i < decomposed.size(); ++i) {
        const QChar ch = decomposed[i].toLower();
        if (ch.unicode() >= 'a' && ch.unicode() <= 'z') {
            plain.push_back(static_cast<char>(ch.unicode()));
        } else if (ch.unicode() == 0x0308 && !plain.empty() && plain.back() == 'u') {
            // ü: remembered, so that it can also be written as v.
            umlaut = true;
        }
    }
    std::vector<std::string> forms;
    if (plain.empty())
        return forms;
    forms.push_back(plain);
    if (umlaut) {
        std::string withV;
        // A second pass over the same decomposed text, with p counting letters so that plain[p] is
        // the letter at this place. A u directly followed by the diaeresis is written v, so "lǜ"
        // gives "lv".
        for (qsizetype i = 0, p = 0; i < decomposed.size(); ++i) {
            const QChar ch = decomposed[i].toLower();
            if (ch.unicode() >= 'a' && ch.unicode() <= 'z') {
                const bool isUmlaut =
                    ch.unicode() == 'u' && i + 1 < decomposed.size() && decomposed[i + 1].unicode() == 0x0308;
                withV.push_back(isUmlaut ? 'v' : plain[static_cast<std::size_t>(p)]);
                ++p;
            }
        }
        forms.push_back(withV);
    }
    return forms;
}

std::uint16_t PinyinReadings::syllableId(const std::string& text) {
    // try_emplace offers the next free id; a text already known keeps its old id. So each syllable
    // text has exactly one id, and syllables_[id] gives the text back.
    const auto [found, added] = syllableIndex_.try_emplace(text, static_cast<std::uint16_t>(syllables_.size()));
    if (added)
        syllables_.push_back(text);
    return found->second;
}

int PinyinReadings::lookUp(char32_t c) {
    std::vector<std::uint16_t> ids;
    for (const QString& reading : icuPinyin().readingsOf(c)) {
        for (const std::string& form : tonelessForms(reading)) {
            const std::uint16_t id = syllableId(form);
            // Two readings can share a toneless form when only the tone differs, so each id is
            // kept once, in first-seen order, with the everyday reading first.
            if (std::find(ids.begin(), ids.end(), id) == ids.end())
                ids.push_back(id);
        }
    }
    if (ids.empty())
        return -1;
    Slot slot;
    slot.character = c;
    slot.first = static_cast<std::uint32_t>(syllableIds_.size());
    slot.count = static_cast<std::uint32_t>(ids.size());
    syllableIds_.insert(syllableIds_.end(), ids.begin(), ids.end());
    slots_.push_back(slot);
    return static_cast<int>(slots_.size() - 1);
}

int PinyinReadings::slotOf(char32_t c) {
    // Below the first CJK block nothing has a reading; most characters of most texts are there.
    if (c < 0x2E80 || c > 0x10FFFF)
        return -1;
    // A plane's table is allocated only when a character of that plane is first seen, and then
    // covers all 65,536 of its code points.
    std::vector<std::uint32_t>& plane = planes_[c >> 16];
    if (plane.empty())
        plane.assign(0x10000, 0);
    std::uint32_t& cached = plane[c & 0xFFFF];
    if (cached == 0) {
        const int slot = lookUp(c);
        // Slot 0 is stored as 2 so that 0 can still mean not looked up yet. For example, slot 5 is
        // stored as 7 and read back as 7 - 2.
        cached = slot < 0 ? 1 : static_cast<std::uint32_t>(slot) + 2;
    }
    return cached == 1 ? -1 : static_cast<int>(cached) - 2;
}

std::span<const std::uint16_t> PinyinReadings::syllablesOf(int slot) const {
    const Slot& s = slots_[static_cast<std::size_t>(slot)];
    return std::span<const std::uint16_t>(syllableIds_.data() + s.first, s.count);
}

void PinyinReadings::wipe() {
    // Each cache is zeroed before its memory is released, so the looked-up characters do not
    // linger in freed memory. syllables_ and syllableIndex_ are only cleared.
    for (std::vector<std::uint32_t>& plane : planes_) {
        if (!plane.empty())
            wipeBytes(plane.data(), plane.size() * sizeof(std::uint32_t));
        plane.clear();
        plane.shrink_to_fit();
    }
    if (!slots_.empty())
        wipeBytes(slots_.data(), slots_.size() * sizeof(Slot));
    slots_.clear();
    slots_.shrink_to_fit();
    if (!syllableIds_.empty())
        wipeBytes(syllableIds_.data(), syllableIds_.size() * sizeof(std::uint16_t));
    syllableIds_.clear();
    syllableIds_.shrink_to_fit();
    syllables_.clear();
    syllableIndex_.clear();
}

}  // namespace norvik
