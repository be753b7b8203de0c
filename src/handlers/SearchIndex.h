#pragma once
// The find index: every entry's account and note of the signed-in user's categories, prepared
// so that a query finds them by characters, by pinyin without tones (with or without blanks)
// and by initials. Passwords are never read into it.
//
// A query matches a text when the text holds a run of characters that spells the query, each
// character spelled by itself (Latin letters without regard to case), or, for a Chinese
// character, by one of its readings in full or by the reading's first letter; the query may end
// part way into a reading. Blanks count in neither the query nor the text, so "zhi fu bao",
// "zhifubao", "zfb", "支付bao" and "zhif" all find "支付宝".
//
// The index holds decrypted texts: wipe() zeroes what it derived from them and releases the
// rest; it is called at sign-out.
#include "handlers/PinyinReadings.h"
#include "platform/CodePage.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <vector>

namespace norvik {

class RecordStore;

class SearchIndex {
public:
    // One entry found: its category and its place in that category, valid while the index's
    // generation is unchanged.
    struct Hit {
        std::uint64_t generation = 0;
        int category = -1;
        int entry = -1;
    };

    SearchIndex() = default;
    ~SearchIndex();
    SearchIndex(const SearchIndex&) = delete;
    SearchIndex& operator=(const SearchIndex&) = delete;

    // Brings the index in line with these categories (in this order), reading from the store
    // only the categories that are new or marked stale; categories no longer named are wiped.
    void sync(const QList<Text>& categories, RecordStore& store);
    // The category's entries are read anew at the next sync. "" marks every category.
    void markStale(const Text& category);
    bool isBuilt() const { return built_; }

    // The entries whose account or note matches the query, category by category in sync order,
    // each category in storage order. An empty query (or one of blanks) finds nothing.
    std::vector<Hit> find(const QString& query);

    bool isValid(const Hit& hit) const;
    // The texts of a hit ("" when the hit is no longer valid).
    Text categoryName(const Hit& hit) const;
    Text account(const Hit& hit) const;
    Text note(const Hit& hit) const;
    Text id(const Hit& hit) const;
    // The entry's position in its table's storage order (0-based), -1 when the hit is invalid.
    int position(const Hit& hit) const;
    int entryCount() const;

    void wipe();

private:
    struct Entry {
        Text account;
        Text note;
        Text id;
        int position = 0;
        std::uint32_t accountBegin = 0, accountLength = 0;
        std::uint32_t noteBegin = 0, noteLength = 0;
        std::uint64_t accountSignature = 0, noteSignature = 0;
    };
    struct Category {
        Text name;
        bool stale = false;
        std::vector<Entry> entries;
        std::vector<std::uint32_t> units;
    };

    void build(Category& category, RecordStore& store);
    // Appends the units of a text; returns its signature (a 64-bit set of what it can spell).
    std::uint64_t appendUnits(const Text& text, std::vector<std::uint32_t>& units);
    std::uint64_t slotSignature(int slot);
    static void wipeCategory(Category& category);
    const Entry* entryOf(const Hit& hit) const;

    std::vector<Category> categories_;
    PinyinReadings readings_;
    std::vector<std::uint64_t> slotSignatures_;
    std::uint64_t generation_ = 1;
    bool built_ = false;
};

}  // namespace norvik
