/*
 * Finds entries whose account or note spells a query, either letter by letter or by pinyin. build
 * turns each record's two fields into units stored back to back in its category's units, with a
 * 64-bit signature per field. sync keeps one Category per name: it reuses built ones, rebuilds
 * stale ones and bumps generation_ when anything a hit indexes changes. find compiles the query
 * into position masks, skips fields whose signature lacks a query bit and runs spells on the rest.
 * A Hit carries the generation, so accessors answer only while nothing has been rebuilt since it
 * was made.
 */
#include "search/SearchIndex.h"

#include "crypto/Secrets.h"
#include "store/CategoryLayout.h"
#include "store/RecordStore.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <utility>

namespace norvik {

namespace {

// A unit is one character of a text: a Chinese character with readings as kHan plus its slot in
// the reading cache, any other character case-folded, every kind of blank as kBlank.
constexpr std::uint32_t kHan = 0x80000000u;
constexpr std::uint32_t kBlank = 0x20;

bool isBlank(char32_t c) {
    // QChar covers only the basic plane, so a code point above 0xFFFF is never a blank.
    return c < 0x10000 ? QChar(static_cast<char16_t>(c)).isSpace() : false;
}

char32_t fold(char32_t c) {
    return QChar::toCaseFolded(c);
}

// A text's signature is a 64-bit set: each character sets one bit, chosen by multiplicative
// hashing (the prime nearest 2^32 divided by the golden ratio spreads neighbouring code points
// apart) and keeping the top 6 bits of the 32-bit product.
constexpr std::uint32_t kGoldenRatioMultiplier = 0x9E3779B1u;
constexpr int kSignatureIndexBits = 6;  // picks one of a signature's 64 bits
constexpr int kSignatureBitsShift = 32 - kSignatureIndexBits;

std::uint64_t signatureBit(char32_t c) {
    // The product wraps modulo 2^32, and its top 6 bits give a bit index from 0 to 63. Different
    // characters can share a bit, so the signature test lets through some fields that spells then
    // rejects.
    return std::uint64_t{1} << ((static_cast<std::uint32_t>(c) * kGoldenRatioMultiplier) >> kSignatureBitsShift);
}

// ---- query positions as bit sets ----
// Bit j set: the query's first j characters have been spelled by the text just read. A query of
// up to 63 characters uses one machine word; a longer one a word vector.

struct WideMask {
    std::vector<std::uint64_t> words;
};

// The word overloads ignore the width, since one word holds bits 0..63. The WideMask one allocates
// bits/64 + 1 words so that bit `bits`, the whole-query bit, fits: 70 characters need 2 words.
inline std::uint64_t makeMask(std::uint64_t, int) {
    return 0;
}
inline WideMask makeMask(const WideMask&, int bits) {
    return WideMask{std::vector<std::uint64_t>(static_cast<std::size_t>(bits / 64 + 1), 0)};
}
inline void setBit(std::uint64_t& m, int i) {
    m |= std::uint64_t{1} << i;
}
inline void setBit(WideMask& m, int i) {
    m.words[static_cast<std::size_t>(i / 64)] |= std::uint64_t{1} << (i % 64);
}
inline bool testBit(std::uint64_t m, int i) {
    return (m >> i) & 1;
}
inline bool testBit(const WideMask& m, int i) {
    return (m.words[static_cast<std::size_t>(i / 64)] >> (i % 64)) & 1;
}
inline bool anyBit(std::uint64_t m) {
    return m != 0;
}
inline bool anyBit(const WideMask& m) {
    return std::any_of(m.words.begin(), m.words.end(), [](std::uint64_t w) { return w != 0; });
}
// out |= (a & b) << shift
inline void orShifted(std::uint64_t& out, std::uint64_t a, std::uint64_t b, int shift) {
    out |= (a & b) << shift;
}
inline void orShifted(WideMask& out, const WideMask& a, const WideMask& b, int shift) {
    const std::size_t n = out.words.size();
    // A shift of 64 or more moves bits up by whole words, and the remainder spills each word's top
    // bits into the next. Bits shifted past the last word are dropped.
    for (std::size_t i = n; i-- > 0;) {
        const std::uint64_t here = a.words[i] & b.words[i];
        if (!here)
            continue;
        const std::size_t to = i + static_cast<std::size_t>(shift / 64);
        const int bits = shift % 64;
        if (to < n)
            out.words[to] |= here << bits;
        if (bits && to + 1 < n)
            out.words[to + 1] |= here >> (64 - bits);
    }
}
inline bool intersects(std::uint64_t a, std::uint64_t b) {
    return (a & b) != 0;
}
inline bool intersects(const WideMask& a, const WideMask& b) {
    for (std::size_t i = 0; i < a.words.size(); ++i)
        if (a.words[i] & b.words[i])
            return true;
    return false;
}
inline void clearMask(std::uint64_t& m) {
    m = 0;
}
inline void clearMask(WideMask& m) {
    std::fill(m.words.begin(), m.words.end(), 0);
}

// A query as position masks: in the mask of a character c, bit j is set where query character j is
// c.
template <class Mask>
struct CompiledQuery {
    struct Syllable {
        Mask full;     // positions where the whole syllable follows
        Mask initial;  // positions where its first letter follows
        Mask tail;     // positions from which the rest of the query is a start of the syllable
        int length = 0;
    };
    int length = 0;  // characters, blanks left out
    std::uint64_t signature = 0;
    Mask none;
    std::array<Mask, 128> ascii;
    std::vector<std::pair<char32_t, Mask>> others;
    std::vector<Syllable> syllables;

    const Mask& maskOf(char32_t c) const {
        if (c < 128)
            return ascii[c];
        for (const auto& [character, mask] : others)
            if (character == c)
                return mask;
        return none;
    }
};

template <class Mask>
CompiledQuery<Mask> compile(const std::vector<char32_t>& q, const PinyinReadings& readings) {
    CompiledQuery<Mask> c;
    const int m = static_cast<int>(q.size());
    c.length = m;
    c.none = makeMask(Mask{}, m);
    c.ascii.fill(c.none);
    for (int j = 0; j < m; ++j) {
        c.signature |= signatureBit(q[static_cast<std::size_t>(j)]);
        const char32_t ch = q[static_cast<std::size_t>(j)];
        if (ch < 128) {
            setBit(c.ascii[ch], j);
            continue;
        }
        // Non-ASCII query characters are few, so a linear list stands in for a map. Each distinct
        // character gets one entry holding all its positions.
        auto found = std::find_if(c.others.begin(), c.others.end(), [&](const auto& p) { return p.first == ch; });
        if (found == c.others.end()) {
            c.others.emplace_back(ch, c.none);
            found = c.others.end() - 1;
        }
        setBit(found->second, j);
    }
    c.syllables.resize(static_cast<std::size_t>(readings.syllableCount()));
    for (int s = 0; s < readings.syllableCount(); ++s) {
        const std::string& text = readings.syllable(s);
        auto& syl = c.syllables[static_cast<std::size_t>(s)];
        syl.length = static_cast<int>(text.size());
        syl.full = c.none;
        syl.tail = c.none;
        // initial lets a Han character be typed by its first letter alone, as "zs" for a
        // two-character name read zhang san.
        syl.initial = c.ascii[static_cast<unsigned char>(text[0])];
        // k counts how far the syllable agrees with the query from position j. For the query
        // "zhangs", syllable "zhang" agrees fully at j=0, so full gets bit 0. Syllable "san"
        // agrees for one letter at j=5 and the query ends there, so tail gets bit 5.
        for (int j = 0; j < m; ++j) {
            int k = 0;
            while (k < syl.length && j + k < m &&
                   q[static_cast<std::size_t>(j + k)] == static_cast<char32_t>(text[static_cast<std::size_t>(k)]))
                ++k;
            if (k == syl.length)
                setBit(syl.full, j);
            else if (j + k == m)
                setBit(syl.tail, j);
        }
    }
    return c;
}

// Whether the text's units hold a run that spells the query.
template <class Mask>
bool spells(const CompiledQuery<Mask>& q, const PinyinReadings& readings, const std::uint32_t* units,
            std::uint32_t count) {
    Mask state = q.none;
    Mask next = q.none;
    const bool otherCharacters = !q.others.empty();
    for (std::uint32_t i = 0; i < count; ++i) {
        // A run may begin at any character.
        setBit(state, 0);
        const std::uint32_t unit = units[i];
        // A blank neither extends nor breaks a run: state carries over unchanged, so "ab" is found
        // in "a b".
        if (unit == kBlank)
            continue;
        clearMask(next);
        if (unit & kHan) {
            const int slot = static_cast<int>(unit & ~kHan);
            // A Han unit can also match the character itself. With no non-ASCII query characters,
            // maskOf would give none anyway, so that lookup is skipped.
            if (otherCharacters)
                orShifted(next, state, q.maskOf(readings.characterOf(slot)), 1);
            for (const std::uint16_t s : readings.syllablesOf(slot)) {
                const auto& syl = q.syllables[s];
                // tail means the query ends inside this syllable, which is a match at once. For
                // "zhangs" over characters read zhang and san: after the first, state holds bit 5
                // (full bit 0 shifted by 5), and san's tail bit 5 meets it.
                if (intersects(state, syl.tail))
                    return true;
                // The initial advances a run by one query character, and the whole syllable
                // advances it by its length. Every reading is tried, so a character matches by any
                // of them.
                orShifted(next, state, syl.initial, 1);
                orShifted(next, state, syl.full, syl.length);
            }
        } else {
            orShifted(next, state, q.maskOf(unit), 1);
        }
        if (testBit(next, q.length))
            return true;
        std::swap(state, next);
    }
    return false;
}

}  // namespace

SearchIndex::SearchIndex(RecordStore& store) : store_(store) {}

SearchIndex::~SearchIndex() {
    wipe();
}

// 0 marks a signature not yet computed. A computed one is never 0, because it always holds the
// character's own bit. It also holds every letter of every reading, so a pinyin query passes the
// signature test.
std::uint64_t SearchIndex::slotSignature(int slot) {
    const auto index = static_cast<std::size_t>(slot);
    if (index >= slotSignatures_.size())
        slotSignatures_.resize(index + 1, 0);
    std::uint64_t& signature = slotSignatures_[index];
    if (signature == 0) {
        signature = signatureBit(readings_.characterOf(slot));
        for (const std::uint16_t s : readings_.syllablesOf(slot))
            for (const char letter : readings_.syllable(s))
                signature |= signatureBit(static_cast<char32_t>(letter));
    }
    return signature;
}

std::uint64_t SearchIndex::appendUnits(const Text& text, std::vector<std::uint32_t>& units) {
    std::uint64_t signature = 0;
    // A text of bytes below 0x80 is taken byte for byte. Only A–Z need folding, and no such code
    // point reaches 0x2E80, so the reading cache is never consulted.
    const bool ascii =
        std::all_of(text.begin(), text.end(), [](char b) { return static_cast<unsigned char>(b) < 0x80; });
    if (ascii) {
        for (const char b : text) {
            const char32_t c = static_cast<unsigned char>(b);
            if (isBlank(c)) {
                units.push_back(kBlank);
                continue;
            }
            const char32_t folded = (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
            units.push_back(folded);
            signature |= signatureBit(folded);
        }
        return signature;
    }
    const QString decoded = toQString(text);
    for (qsizetype i = 0; i < decoded.size(); ++i) {
        char32_t c = decoded[i].unicode();
        // A surrogate pair becomes one code point, so Han characters outside the basic plane can
        // find their slot. An unpaired surrogate stays a unit of its own.
        if (QChar::isHighSurrogate(c) && i + 1 < decoded.size() && decoded[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(decoded[i].unicode(), decoded[i + 1].unicode());
            ++i;
        }
        if (isBlank(c)) {
            units.push_back(kBlank);
            continue;
        }
        const int slot = readings_.slotOf(c);
        if (slot >= 0) {
            units.push_back(kHan | static_cast<std::uint32_t>(slot));
            signature |= slotSignature(slot);
        } else {
            const char32_t folded = fold(c);
            units.push_back(folded);
            signature |= signatureBit(folded);
        }
    }
    return signature;
}

bool SearchIndex::build(Category& category) {
    // Each build starts from a wiped category. A failed read marks it stale, so the next sync
    // builds it again.
    wipeCategory(category);
    const QList<Text> fields{accountFieldName(), noteFieldName(), idFieldName()};
    const Outcome read =
        store_.readAllRecords(category.name, fields, [&](int position, const std::vector<Text>& values) {
            Entry e;
            e.account = values[0];
            e.note = values[1];
            e.id = values[2];
            e.position = position;
            // Begin and length are offsets into category.units rather than pointers, so they stay
            // correct when later records make the vector reallocate.
            e.accountBegin = static_cast<std::uint32_t>(category.units.size());
            e.accountSignature = appendUnits(e.account, category.units);
            e.accountLength = static_cast<std::uint32_t>(category.units.size()) - e.accountBegin;
            e.noteBegin = static_cast<std::uint32_t>(category.units.size());
            e.noteSignature = appendUnits(e.note, category.units);
            e.noteLength = static_cast<std::uint32_t>(category.units.size()) - e.noteBegin;
            category.entries.push_back(std::move(e));
        });
    category.stale = !read;
    return read.ok();
}

void SearchIndex::sync() {
    if (namesStale_) {
        categoryNames_ = categoryNamesOf(userName_);
        namesStale_ = false;
    }
    QHash<Text, int> old;
    for (int i = 0; i < static_cast<int>(categories_.size()); ++i)
        old.insert(categories_[static_cast<std::size_t>(i)].name, i);
    std::vector<Category> next;
    next.reserve(static_cast<std::size_t>(categoryNames_.size()));
    // A change is anything that moves or drops built entries: the first build, a category added,
    // removed or moved, or a stale one rebuilt. Only a change bumps generation_, which invalidates
    // every earlier Hit.
    bool changed = !built_ || categoryNames_.size() != static_cast<qsizetype>(categories_.size());
    for (const Text& name : categoryNames_) {
        const auto found = old.find(name);
        if (found != old.end()) {
            Category& kept = categories_[static_cast<std::size_t>(found.value())];
            changed = changed || found.value() != static_cast<int>(next.size());
            // A table still not open is no change: hits found before stay valid.
            const bool hadEntries = !kept.entries.empty();
            // A stale category that had entries counts as changed even when its rebuild fails,
            // because build has already wiped those entries.
            if (kept.stale && (build(kept) || hadEntries))
                changed = true;
            next.push_back(std::move(kept));
            old.erase(found);
            continue;
        }
        changed = true;
        Category category;
        category.name = name;
        build(category);
        next.push_back(std::move(category));
    }
    // Whatever was moved out is empty; the rest are categories gone.
    for (Category& category : categories_) {
        wipeCategory(category);
        wipeText(category.name);
    }
    categories_ = std::move(next);
    built_ = true;
    if (changed)
        ++generation_;
}

void SearchIndex::buildFor(const Text& userName) {
    // Another user's index is wiped entirely, reading cache included, before anything of the new
    // user is built.
    if (userName != userName_)
        wipe();
    // A copy of its own, so that wiping it zeroes the bytes instead of dropping a shared reference.
    userName_ = Text(userName.constData(), userName.size());
    namesStale_ = true;
    // An empty name marks every category stale, so all of them are read again from the store.
    markStale(Text());
    sync();
}

void SearchIndex::markStale(const Text& name) {
    for (Category& category : categories_) {
        if (name.isEmpty() || category.name.compare(name, Qt::CaseInsensitive) == 0)
            category.stale = true;
    }
}

void SearchIndex::syncCategories(const Text& name) {
    if (userName_.isEmpty())
        return;
    namesStale_ = true;
    markStale(name);
    sync();
}

std::vector<SearchIndex::Hit> SearchIndex::find(const QString& query) {
    std::vector<Hit> hits;
    if (userName_.isEmpty())
        return hits;
    // Syncing first means hits index the current categories. It also means the syllable ids used
    // by newly converted units exist before the query is compiled.
    sync();
    std::vector<char32_t> q;
    for (const char32_t c : query.toUcs4()) {
        if (!isBlank(c))
            q.push_back(fold(c));
    }
    if (q.empty())
        return hits;

    auto run = [&](const auto& compiled) {
        for (int ci = 0; ci < static_cast<int>(categories_.size()); ++ci) {
            const Category& category = categories_[static_cast<std::size_t>(ci)];
            const std::uint32_t* units = category.units.data();
            for (int ei = 0; ei < static_cast<int>(category.entries.size()); ++ei) {
                const Entry& e = category.entries[static_cast<std::size_t>(ei)];
                // A field is scanned only when its signature holds every bit of the query's. The
                // note is tried only when the account does not match.
                const bool found = ((compiled.signature & ~e.accountSignature) == 0 &&
                                    spells(compiled, readings_, units + e.accountBegin, e.accountLength)) ||
                                   ((compiled.signature & ~e.noteSignature) == 0 &&
                                    spells(compiled, readings_, units + e.noteBegin, e.noteLength));
                if (found)
                    hits.push_back(Hit{generation_, ci, ei});
            }
        }
    };
    // Bit q.size() must fit in the mask, so one word serves up to 63 characters.
    if (q.size() < 64)
        run(compile<std::uint64_t>(q, readings_));
    else
        run(compile<WideMask>(q, readings_));
    return hits;
}

const SearchIndex::Entry* SearchIndex::entryOf(const Hit& hit) const {
    // Any rebuild since the hit was made has changed generation_, so its old indices are refused
    // rather than read against another layout.
    if (hit.generation != generation_ || hit.category < 0 || hit.category >= static_cast<int>(categories_.size()))
        return nullptr;
    const Category& category = categories_[static_cast<std::size_t>(hit.category)];
    if (hit.entry < 0 || hit.entry >= static_cast<int>(category.entries.size()))
        return nullptr;
    return &category.entries[static_cast<std::size_t>(hit.entry)];
}

bool SearchIndex::isValid(const Hit& hit) const {
    return entryOf(hit) != nullptr;
}

Text SearchIndex::categoryName(const Hit& hit) const {
    return entryOf(hit) ? categories_[static_cast<std::size_t>(hit.category)].name : Text();
}

Text SearchIndex::account(const Hit& hit) const {
    const Entry* e = entryOf(hit);
    return e ? e->account : Text();
}

Text SearchIndex::note(const Hit& hit) const {
    const Entry* e = entryOf(hit);
    return e ? e->note : Text();
}

Text SearchIndex::id(const Hit& hit) const {
    const Entry* e = entryOf(hit);
    return e ? e->id : Text();
}

int SearchIndex::position(const Hit& hit) const {
    const Entry* e = entryOf(hit);
    return e ? e->position : -1;
}

int SearchIndex::entryCount() const {
    int count = 0;
    for (const Category& category : categories_)
        count += static_cast<int>(category.entries.size());
    return count;
}

void SearchIndex::wipeCategory(Category& category) {
    for (Entry& e : category.entries) {
        wipeText(e.account);
        wipeText(e.note);
        wipeText(e.id);
    }
    category.entries.clear();
    category.entries.shrink_to_fit();
    if (!category.units.empty())
        wipeBytes(category.units.data(), category.units.size() * sizeof(std::uint32_t));
    category.units.clear();
    category.units.shrink_to_fit();
}

void SearchIndex::wipe() {
    for (Category& category : categories_) {
        wipeCategory(category);
        wipeText(category.name);
    }
    categories_.clear();
    categoryNames_.clear();
    namesStale_ = true;
    wipeText(userName_);
    readings_.wipe();
    if (!slotSignatures_.empty())
        wipeBytes(slotSignatures_.data(), slotSignatures_.size() * sizeof(std::uint64_t));
    slotSignatures_.clear();
    built_ = false;
    // Bumping generation_ here invalidates every earlier Hit, even if the same categories are
    // later built again.
    ++generation_;
}

}  // namespace norvik
