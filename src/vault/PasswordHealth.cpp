/*
 * Scores each entry's password for the health report and checks password hashes against a sorted
 * breach list. checkPasswordHealth goes through the entries in order. It flags empty passwords,
 * finds account and digit-pattern rules through guessRulesOf, and gets a zxcvbn strength through a
 * cache keyed by a fingerprint of password and account. Reused passwords are grouped by a
 * fingerprint of the password alone. BreachHashes turns the passwords into SHA-1 hex strings, and
 * checkBreachList compares them with the list in one streaming pass, walking the sorted user
 * hashes alongside the sorted lines. Cancel flags and progress callbacks let a caller stop or
 * follow both long checks.
 */
#include "vault/PasswordHealth.h"

#include <QDate>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <zxcvbn.h>

namespace norvik {

namespace {

// Phone numbers in mainland China: 11 digits, the first a 1.
constexpr int kPhoneLength = 11;
// A QQ match is a run of 5 to 11 digits that does not start with 0.
constexpr int kMinQqLength = 5;
constexpr int kMaxQqLength = 11;
constexpr int kSha1HexLength = 40;
// The list is read in pieces of this size; a line longer than one piece is refused.
constexpr qint64 kReadPiece = qint64{4} << 20;

// An empty view is not all digits, so it matches no rule; only ASCII digits count.
bool allDigits(QStringView text) {
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar ch) { return ch >= u'0' && ch <= u'9'; });
}

// toInt gives 0 for text it cannot read, and a month or day of 0 makes QDate::isValid fail.
int number(QStringView digits) {
    return digits.toInt();
}

// monthDay is MMDD: year 2024 with "0229" is valid, 2023 with "0229" is not.
bool validMonthDay(int year, QStringView monthDay) {
    return QDate::isValid(year, number(monthDay.left(2)), number(monthDay.mid(2, 2)));
}

// The rules a run of digits alone matches.
unsigned digitRules(QStringView core) {
    if (!allDigits(core))
        return 0;
    unsigned rules = 0;
    const qsizetype n = core.size();
    if (n == kPhoneLength && core.front() == u'1')
        rules |= PhoneNumber;
    if (n >= kMinQqLength && n <= kMaxQqLength && core.front() != u'0')
        rules |= QqNumber;
    // A leap day is a date in a leap year only; without a year any 29 February counts.
    if ((n == 8 && validMonthDay(number(core.left(4)), core.mid(4))) ||
        (n == 6 && (validMonthDay(1900 + number(core.left(2)), core.mid(2)) ||
                    validMonthDay(2000 + number(core.left(2)), core.mid(2)))) ||
        (n == 4 && validMonthDay(2000, core)))
        rules |= DateDigits;
    return rules;
}

// Overwrites the UTF-16 storage before clearing, so the password's characters do not stay in the
// freed buffer.
void wipe(QString& text) {
    if (!text.isEmpty())
        wipeBytes(text.data(), static_cast<std::size_t>(text.size()) * sizeof(QChar));
    text.clear();
}

// Only a to f are mapped, which is all hex needs; digits pass through.
char upper(char ch) {
    return ch >= 'a' && ch <= 'f' ? static_cast<char>(ch - 'a' + 'A') : ch;
}

bool isHex(const char* begin, qsizetype size) {
    return std::all_of(begin, begin + size, [](char ch) {
        return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F') || (ch >= 'a' && ch <= 'f');
    });
}

}  // namespace

unsigned guessRulesOf(const QString& password, const QString& account) {
    unsigned rules = 0;
    const QString folded = password.toCaseFolded();
    QList<QString> words{account};
    // The part before '@' counts as a second word only when '@' is not the first character.
    if (const qsizetype at = account.indexOf(u'@'); at > 0)
        words.append(account.left(at));
    for (const QString& word : words)
        if (word.size() >= kMinAccountLength && folded.contains(word.toCaseFolded()))
            rules |= ContainsAccount;
    // The number itself, with at most a few further characters before or after it.
    const qsizetype n = password.size();
    // Every way of dropping up to kMaxExtraCharacters characters from the two ends is tried;
    // before + after < n keeps at least one character. If that limit is 3 or more, "abc19900101"
    // loses "abc" and the rest matches DateDigits.
    for (qsizetype before = 0; before <= kMaxExtraCharacters; ++before)
        for (qsizetype after = 0; before + after <= kMaxExtraCharacters && before + after < n; ++after)
            rules |= digitRules(QStringView(password).mid(before, n - before - after));
    return rules;
}

std::optional<double> StrengthCache::find(const QByteArray& print) const {
    const auto it = bits_.constFind(print);
    if (it == bits_.constEnd())
        return std::nullopt;
    return *it;
}

// Empty words are skipped. The array ends with nullptr, as a C list of strings does.
double strengthBits(const QByteArray& utf8Password, const QList<QByteArray>& userWords) {
    // zxcvbn reads C strings: the words must outlive the call, and a zero byte ends the password.
    std::vector<const char*> dictionary;
    for (const QByteArray& word : userWords)
        if (!word.isEmpty())
            dictionary.push_back(word.constData());
    dictionary.push_back(nullptr);
    const double bits = ZxcvbnMatch(utf8Password.constData(), dictionary.data(), nullptr);
    // A result that is not finite or not positive is reported as 0 bits.
    return std::isfinite(bits) && bits > 0 ? bits : 0.0;
}

QList<HealthFinding> checkPasswordHealth(const QList<HealthEntry>& entries, const HealthOptions& options,
                                         StrengthCache& cache, const std::atomic<bool>* cancel,
                                         const std::function<void(int, int)>& progress, bool* cancelled) {
    QList<HealthFinding> findings;
    findings.reserve(entries.size());
    QHash<QByteArray, QList<int>> byPassword;  // keyed fingerprint of the password -> entries
    const KeyedFingerprint reuse;
    const int total = static_cast<int>(entries.size());
    // Reset first, so a caller sees false unless this call is cancelled.
    if (cancelled)
        *cancelled = false;
    for (int i = 0; i < total; ++i) {
        // Checked before each entry; a cancelled run returns the findings for the entries taken so
        // far.
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            if (cancelled)
                *cancelled = true;
            return findings;
        }
        const HealthEntry& e = entries[i];
        HealthFinding f;
        f.entry = i;
        // An empty password gets only the empty flag: no strength, rules or reuse group.
        if (e.password.isEmpty()) {
            f.empty = true;
            findings.append(f);
            continue;
        }
        QString password = toQString(e.password);
        const QString account = toQString(e.account);
        QByteArray utf8 = password.toUtf8();
        const QByteArray accountUtf8 = account.toUtf8();
        f.guessRules = guessRulesOf(password, account);
        // The key covers the account as well as the password, because the account's words change
        // zxcvbn's score.
        const QByteArray print = cache.prints().of({utf8, accountUtf8});
        if (const std::optional<double> known = cache.find(print)) {
            f.bits = *known;
        } else {
            QList<QByteArray> words{accountUtf8};
            if (const qsizetype at = accountUtf8.indexOf('@'); at > 0)
                words.append(accountUtf8.left(at));
            f.bits = strengthBits(utf8, words);
            cache.insert(print, f.bits);
        }
        f.weak = f.bits < kWeakBelowBits;
        // Keyed by a fingerprint, so the map holds no password text.
        byPassword[reuse.of({utf8})].append(i);
        wipeText(utf8);
        wipe(password);
        // Only a real time of the password's last change can make it old; an estimate never does.
        if (e.passwordChanged && !e.changedIsEstimate && options.now.isValid()) {
            f.ageDays = static_cast<int>(e.passwordChanged->daysTo(options.now));
            f.old = options.passwordMaxAgeDays > 0 && f.ageDays > options.passwordMaxAgeDays;
        }
        findings.append(f);
        // Called after every 256th entry (256, 512, …) and once more at the end with the total.
        if (progress && (i % 256 == 255))
            progress(i + 1, total);
    }
    int group = 0;
    // Groups numbered in the order of their first entry, so the report reads top to bottom.
    QList<QList<int>> groups;
    // Only fingerprints shared by two or more entries make a group.
    for (const QList<int>& members : std::as_const(byPassword))
        if (members.size() > 1)
            groups.append(members);
    // Members were appended in rising entry order, so a[0] is each group's first entry; groups are
    // numbered from 0 in that order.
    std::sort(groups.begin(), groups.end(), [](const QList<int>& a, const QList<int>& b) { return a[0] < b[0]; });
    for (const QList<int>& members : std::as_const(groups)) {
        for (const int member : members)
            findings[member].reuseGroup = group;
        ++group;
    }
    if (progress)
        progress(total, total);
    return findings;
}

QByteArray breachHashOf(const QString& password) {
    // The hash is of the password's UTF-8 bytes; that temporary copy is wiped once hashed.
    QByteArray utf8 = password.toUtf8();
    const QByteArray hash = sha1UpperHex(utf8);
    wipeText(utf8);
    return hash;
}

// One hash per entry, empty for an empty password, so hashes_ lines up with the entries by index.
BreachHashes::BreachHashes(const QList<HealthEntry>& entries) {
    hashes_.reserve(entries.size());
    for (const HealthEntry& entry : entries) {
        if (entry.password.isEmpty()) {
            hashes_.append(QByteArray());
            continue;
        }
        QString password = toQString(entry.password);
        hashes_.append(breachHashOf(password));
        password.fill(QChar(0));
    }
}

BreachHashes::~BreachHashes() {
    for (QByteArray& hash : hashes_)
        wipeText(hash);
}

// Each key is a matched hash; it is overwritten in place before the map is cleared.
void BreachOutcome::wipe() {
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        wipeBytes(const_cast<char*>(it.key().constData()), static_cast<std::size_t>(it.key().size()));
    counts.clear();
}

BreachOutcome checkBreachList(QIODevice& list, const QList<QByteArray>& hashes, const std::atomic<bool>* cancel,
                              const std::function<void(qint64)>& progress) {
    BreachOutcome outcome;
    using Hash = std::array<char, kSha1HexLength>;
    // The user's hashes in the list's order, as fixed arrays, compared without allocating.
    QList<Hash> wanted;
    for (const QByteArray& h : std::as_const(hashes)) {
        Hash fixed{};
        // Hashes not 40 characters long, such as the empty ones for empty passwords, are dropped;
        // the rest are upper-cased to compare with upper-cased lines.
        if (h.size() != kSha1HexLength)
            continue;
        for (int i = 0; i < kSha1HexLength; ++i)
            fixed[static_cast<std::size_t>(i)] = upper(h[i]);
        wanted.append(fixed);
    }
    // Sorted ascending, as the list must be, so one forward pass with next finds every match.
    std::sort(wanted.begin(), wanted.end());
    // The user's hashes go when the check ends, however it ends.
    const std::unique_ptr<QList<Hash>, void (*)(QList<Hash>*)> wipeWanted(&wanted, [](QList<Hash>* list) {
        if (!list->isEmpty())
            wipeBytes(list->data(), static_cast<std::size_t>(list->size()) * sizeof(Hash));
    });
    qsizetype next = 0;  // the first of the user's hashes not yet passed in the list
    Hash previous{};
    bool hasPrevious = false;
    qint64 lineNumber = 0;
    qint64 read = 0;
    QByteArray carry;  // the start of a line cut by the end of a piece
    QByteArray piece;
    // Also wipes counts found so far, so a refused list reports no matches.
    const auto refuse = [&](const Text& what) {
        outcome.error = "泄露列表第 "_t + Text::number(lineNumber) + " 行"_t + what + "，检查已停止。"_t;
        outcome.wipe();
    };
    // One line, without its end: checked, compared with the user's hashes, and forgotten.
    const auto takeLine = [&](const char* begin, qsizetype size) -> bool {
        ++lineNumber;
        // A trailing CR is dropped, so CRLF lists read like LF ones.
        if (size > 0 && begin[size - 1] == '\r')
            --size;
        if (size == 0)
            return true;  // a blank line, as at the end of a file
        const char* colon = static_cast<const char*>(std::memchr(begin, ':', static_cast<std::size_t>(size)));
        // A colon splits the hash from its count; without one the line counts once.
        const qsizetype hashSize = colon ? colon - begin : size;
        if (hashSize != kSha1HexLength || !isHex(begin, hashSize)) {
            refuse("不是 40 位十六进制的 SHA-1 值（NTLM 列表为 32 位）"_t);
            return false;
        }
        // Upper case in a fixed buffer: a list has hundreds of millions of lines, none may allocate.
        Hash hash{};
        for (int i = 0; i < kSha1HexLength; ++i)
            hash[static_cast<std::size_t>(i)] = upper(begin[i]);
        // Equal neighbours pass; only a hash smaller than the previous one is refused.
        if (hasPrevious && hash < previous) {
            refuse("不按顺序排列：列表须按哈希值排序"_t);
            return false;
        }
        std::int64_t count = 1;
        if (colon) {
            count = 0;
            const char* digit = colon + 1;
            const char* end = begin + size;
            // At most 18 digits: 999,999,999,999,999,999 fits in a 64-bit integer, so count cannot
            // overflow.
            if (digit == end || end - digit > 18) {
                refuse("的次数不是数字"_t);
                return false;
            }
            for (; digit < end; ++digit) {
                if (*digit < '0' || *digit > '9') {
                    refuse("的次数不是数字"_t);
                    return false;
                }
                count = count * 10 + (*digit - '0');
            }
        }
        // Skips user hashes smaller than the line's. With wanted [A…, C…] and a line B…, next
        // moves past A… to C… and nothing matches.
        while (next < wanted.size() && wanted[next] < hash)
            ++next;
        if (next < wanted.size() && wanted[next] == hash)
            outcome.counts.insert(QByteArray(hash.data(), kSha1HexLength), count);
        previous = hash;
        hasPrevious = true;
        return true;
    };
    while (true) {
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            outcome.error = "检查已取消。"_t;
            outcome.wipe();
            return outcome;
        }
        // Each read gets a full piece of room; truncate then keeps only the bytes read.
        piece.resize(kReadPiece);
        const qint64 got = list.read(piece.data(), kReadPiece);
        if (got < 0) {
            outcome.error = "读取泄露列表失败。"_t;
            outcome.wipe();
            return outcome;
        }
        if (got == 0)
            break;
        read += got;
        if (progress)
            progress(read);
        piece.truncate(got);
        qsizetype start = 0;
        // A line cut at the end of the last piece is completed with this piece's start, up to its
        // first newline.
        if (!carry.isEmpty()) {
            const qsizetype end = piece.indexOf('\n');
            // The cut line never reaches takeLine, so its number is counted here for the message.
            if (end < 0 && carry.size() + piece.size() > kReadPiece) {
                ++lineNumber;
                refuse("过长"_t);
                return outcome;
            }
            carry += piece.left(end < 0 ? piece.size() : end);
            // No newline yet: the whole piece joins the carried line and reading goes on.
            if (end < 0)
                continue;
            if (!takeLine(carry.constData(), carry.size()))
                return outcome;
            carry.clear();
            start = end + 1;
        }
        while (start < piece.size()) {
            const qsizetype end = piece.indexOf('\n', start);
            if (end < 0) {
                // A tail over half a piece is refused at once; a shorter one is carried into the
                // next piece.
                if (piece.size() - start > kReadPiece / 2) {
                    ++lineNumber;
                    refuse("过长"_t);
                    return outcome;
                }
                carry = piece.mid(start);
                break;
            }
            if (!takeLine(piece.constData() + start, end - start))
                return outcome;
            start = end + 1;
        }
    }
    // The last line may lack a newline; any refusal is already recorded in outcome, so the result
    // is not needed.
    if (!carry.isEmpty())
        (void)takeLine(carry.constData(), carry.size());
    return outcome;
}

}  // namespace norvik
