#pragma once
// The health report of a user's passwords, offline: which are empty, weak, reused, old, guessable
// from the entry itself, or found in a list of leaked passwords. It reads the entries' texts and
// keeps no password: passwords are compared by keyed fingerprint, rated by zxcvbn over their UTF-8
// bytes (not the GB18030 bytes Norvik holds), and every plain copy made on the way is wiped.
//
// Conventions of this layer: failures are outcome values (success, or the message text of what
// stopped the work), marked [[nodiscard]].
#include "crypto/Secrets.h"
#include "platform/CodePage.h"

#include <QDateTime>
#include <QHash>
#include <QIODevice>
#include <QList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

namespace norvik {

// zxcvbn's estimate below this many bits is "weak" ("弱" in the generator's words).
inline constexpr double kWeakBelowBits = 40.0;
// An account (or its part before "@") counts as guessable from the entry only from this many characters.
inline constexpr int kMinAccountLength = 4;
// How many characters may stand around a phone number, date or QQ-style number.
inline constexpr int kMaxExtraCharacters = 3;

// One entry as the report sees it.
struct HealthEntry {
    Text category;
    Text account;
    Text password;
    Text note;
    // When the password itself last changed (UTC), and whether that time is only an estimate.
    std::optional<QDateTime> passwordChanged;
    bool changedIsEstimate = true;
};

// The rules by which a password is guessable from its entry; a password may match several.
enum GuessRule : unsigned {
    ContainsAccount = 1u << 0,  // equals or contains the account, or its part before "@"
    PhoneNumber = 1u << 1,      // 11 digits starting with 1
    DateDigits = 1u << 2,       // yyyyMMdd, yyMMdd or MMdd, a valid date
    QqNumber = 1u << 3,         // 5-11 digits not starting with 0
};
// The rules password matches for account (both as the user typed them, decoded).
unsigned guessRulesOf(const QString& password, const QString& account);

// What the report found for one entry. Nothing here holds a password.
struct HealthFinding {
    int entry = -1;  // index into the entries given
    bool empty = false;
    bool weak = false;
    double bits = 0;      // zxcvbn's estimate
    int reuseGroup = -1;  // entries with the same password share a group number (>= 0)
    bool old = false;
    int ageDays = 0;               // days since the password changed, when known for real
    unsigned guessRules = 0;       // GuessRule flags
    std::int64_t breachCount = 0;  // times seen in a leaked-password list, 0 when not found or not checked

    bool hasProblem() const { return empty || weak || reuseGroup >= 0 || old || guessRules || breachCount > 0; }
    friend bool operator==(const HealthFinding&, const HealthFinding&) = default;
};

// zxcvbn's estimates, kept per keyed fingerprint of (password, account) for the session, so a
// second report is quick. The key is made with the cache and dies with it.
class StrengthCache {
public:
    std::optional<double> find(const QByteArray& print) const;
    void insert(const QByteArray& print, double bits) { bits_.insert(print, bits); }
    const KeyedFingerprint& prints() const { return prints_; }
    void clear() { bits_.clear(); }

private:
    KeyedFingerprint prints_;
    QHash<QByteArray, double> bits_;
};

struct HealthOptions {
    int passwordMaxAgeDays = 365;  // 0: no password is ever old
    QDateTime now;                 // UTC
};

// One finding per entry, in the entries' order. Stops early (returning what it has, marked in
// *cancelled) when cancel becomes true; progress(done, total) is called now and then. Runs on any
// thread: it touches nothing but its arguments.
QList<HealthFinding> checkPasswordHealth(const QList<HealthEntry>& entries, const HealthOptions& options,
                                         StrengthCache& cache, const std::atomic<bool>* cancel = nullptr,
                                         const std::function<void(int done, int total)>& progress = {},
                                         bool* cancelled = nullptr);

// zxcvbn's estimate in bits of password (UTF-8 bytes), with the user's own words as a dictionary.
double strengthBits(const QByteArray& utf8Password, const QList<QByteArray>& userWords);

// The outcome of a check against a leaked-password list.
struct [[nodiscard]] BreachOutcome {
    Text error;                              // empty on success: what is wrong with the list, naming the line
    QHash<QByteArray, std::int64_t> counts;  // upper-case SHA-1 hex of each password found, with its count
    bool ok() const { return error.isEmpty(); }
    // The found hashes are as good as the passwords to anyone who guesses: wiped in place once
    // used, then emptied (nothing else may hold a copy of counts).
    void wipe();
};

// The upper-case hex SHA-1 of the password's UTF-8 bytes, as the public lists write them.
QByteArray breachHashOf(const QString& password);

// The list hashes of the entries' passwords, in entry order ("" for an empty password). An unsalted
// hash is as good as the password to anyone who guesses, so they are wiped when this goes.
class BreachHashes {
public:
    explicit BreachHashes(const QList<HealthEntry>& entries);
    ~BreachHashes();
    BreachHashes(const BreachHashes&) = delete;
    BreachHashes& operator=(const BreachHashes&) = delete;
    const QList<QByteArray>& hashes() const { return hashes_; }

private:
    QList<QByteArray> hashes_;
};

// Reads a list in the format of the public Pwned Passwords downloads ("HASH:COUNT" lines, sorted by
// hash) in one streaming pass against hashes (upper-case SHA-1 hex, any order). A line that is not 40
// hex digits and a count, or one out of order, stops the check with a message: an unsorted list would
// otherwise miss silently. Stops early when cancel becomes true (the outcome then says so);
// progress(bytes read) is called after each piece read.
BreachOutcome checkBreachList(QIODevice& list, const QList<QByteArray>& hashes,
                              const std::atomic<bool>* cancel = nullptr,
                              const std::function<void(qint64 read)>& progress = {});

}  // namespace norvik
