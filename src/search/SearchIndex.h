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
// The index follows the session through its slots, wired where the program is put together:
// built for the user who signs in, told which categories or entries changed (read anew when
// next needed), wiped at sign-out. It lists the user's categories from their folder, in the
// category list's order, and reads the tables the store has open.
//
// The index holds decrypted texts: wipe() zeroes what it derived from them and releases the
// rest.
//
// It cannot fail in a way a user is told of: a table it cannot read stays marked stale and is
// read again later, so it reports nothing but what it finds.
#include "platform/CodePage.h"
#include "search/PinyinReadings.h"

#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <vector>

namespace norvik {

class RecordStore;

class SearchIndex : public QObject {
    Q_OBJECT
public:
    // One entry found: its category and its place in that category, valid while the index's
    // generation is unchanged.
    struct Hit {
        std::uint64_t generation = 0;
        int category = -1;
        int entry = -1;
    };

    // An index over the tables of this store.
    explicit SearchIndex(RecordStore& store);
    ~SearchIndex() override;

    // The user the index is built for; "" before buildFor and after wipe.
    const Text& userName() const { return userName_; }
    bool isBuilt() const { return built_; }

    // The entries whose account or note matches the query, category by category in the order of
    // the category list, each category in storage order, after the index is brought up to date.
    // An empty query (or one of blanks) finds nothing, and so does every query while the index
    // is built for nobody.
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

public slots:
    // From now on the index is this user's (another user's index is wiped first): their
    // categories are listed anew and every table the store has open is read. A category whose
    // table is not open stays to be read at a later sync.
    void buildFor(const norvik::Text& userName);
    // The entries of a category changed ("" for every category): read anew at the next search.
    void markStale(const norvik::Text& category);
    // A category was created, removed or filled anew ("" for any): the categories are listed
    // anew and what changed is read now.
    void syncCategories(const norvik::Text& category);
    // Sign-out: the user is forgotten and everything derived from their entries is wiped.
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

    // Brings the index in line with the user's categories (listed anew when they changed),
    // reading only the categories that are new or stale; categories gone are wiped.
    void sync();
    // False, leaving the category empty and stale, when its table is not open.
    bool build(Category& category);
    // Appends the units of a text; returns its signature (a 64-bit set of what it can spell).
    std::uint64_t appendUnits(const Text& text, std::vector<std::uint32_t>& units);
    std::uint64_t slotSignature(int slot);
    static void wipeCategory(Category& category);
    const Entry* entryOf(const Hit& hit) const;

    RecordStore& store_;
    Text userName_;
    QList<Text> categoryNames_;
    bool namesStale_ = true;
    std::vector<Category> categories_;
    PinyinReadings readings_;
    std::vector<std::uint64_t> slotSignatures_;
    std::uint64_t generation_ = 1;
    bool built_ = false;
};

}  // namespace norvik
