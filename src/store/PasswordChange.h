#pragma once
// A password change moves everything the user keeps to a new vault key, so that the old password,
// and any copy of UserConfig.ini sealed under it, opens nothing that exists after the change. It
// survives a crash at any point without losing an entry:
//   1. the new key, sealed under the new password, is written as the user's pending change
//      ("pwd.next") with the old key sealed under the new one and a MAC under the old key
//      (crypto/KeyBridge.h); nothing there lets the old password reach the new key;
//   2. every table of the user's folder is sealed anew under the new key, each in its own
//      transaction (a table opens under exactly one key: that is the key it is under);
//   3. the new credential replaces "pwd" and the pending change is cleared, in one atomic write,
//      once some table opened under either key (or the user has none).
// Until step 3 a sign-in with the new password finishes the change; the old password still reads
// the tables left under the old key and is told that a change is pending. A table that opens
// under neither key is reported and left as it is: it never blocks the change.
//
// Sign-in and password change also check that a credential belongs to the data: a key that is
// the key of none of the user's readable tables is refused, so whoever can write UserConfig.ini
// alone cannot sign in to a user who has tables.
#include "crypto/CredentialSeal.h"
#include "crypto/VaultKey.h"
#include "platform/CodePage.h"
#include "platform/Outcome.h"

#include <QList>

namespace norvik {

class RecordStore;

// What a change did: its outcome (success when it may be or was completed; the outcome text of
// what stopped it; a failure without text when no table opened under either key), the category
// whose table could not be written under the new key (empty when the registry could not be
// written), and the categories whose tables open under neither key, left as they are.
struct ChangeReport {
    Outcome outcome;
    Text category;
    QList<Text> untouched;

    // "以下分类用新旧密码都打不开，已原样保留：a、b"; "" when every table opened.
    Text untouchedText() const;
};

// The pending change of userName ("" when none).
Text readPendingChange(const Text& userName);

// How the readable tables of the user's folder answer to a set of keys.
enum class KeyMatch {
    NoReadableTable,  // no table of ours, or none that reads: nothing to hold a key against
    Matches,          // some table is under one of the keys
    OtherKey,         // every readable table is under another key
};
KeyMatch matchTablesWithKeys(const Text& userName, const QList<const VaultKey*>& keys);

// Seals every Norvik table of userName's folder still under `from` anew under `to`; tables already
// under `to` stay as they are, files of another format are left alone, tables that open under
// neither key are listed in report.untouched. Tables open in store are sealed in place; the store
// takes `to` as its key when it held `from`. Succeeds when the change may be completed: every
// table under `from` moved, and some table opened under either key or the user has none.
[[nodiscard]] ChangeReport moveTablesToKey(RecordStore& store, const Text& userName, const VaultKey& from,
                                           const VaultKey& to);

// Changes userName's password: oldKey is the vault key the old password opened. A change that
// could not finish is left pending, to be finished by a sign-in with the new password.
[[nodiscard]] ChangeReport changeVaultPassword(RecordStore& store, const Text& userName, const VaultKey& oldKey,
                                               const Text& newPassword, const PwhashParams& params = PwhashParams{});

// What a sign-in's password opened.
struct SignInOpening {
    enum class Outcome {
        Opened,         // key is the key to sign in with
        WrongPassword,  // "密码错误！"
        WriteFailed,    // an upgrade of an older credential could not be written: no key
        KeyMismatch,    // the key is the key of none of the user's readable tables: nothing written
    };
    enum class Pending {
        None,
        Finished,           // a pending change finished: key is the new one
        Unfinished,         // the new password opened it but it could not finish (see report)
        AwaitsNewPassword,  // the old password: only the tables still under the old key open
    };
    Outcome outcome = Outcome::WrongPassword;
    Pending pending = Pending::None;
    VaultKey key;
    Text credentialNow;  // the user's "pwd" after the sign-in's writes
    ChangeReport report;
    bool pendingSetAside = false;  // a pending record that is not the user's was moved aside
    bool upgradedLegacy = false;   // the older reversible form was replaced (advise a new password)
    bool resealFailed = false;     // a credential at another cost could not be sealed anew
};

// Opens userName's credential with password for a sign-in: finishes a pending change when the
// new password is given, accepts the older reversible form only for a user without tables of ours
// (replacing it with a fresh key), seals a value at another cost anew, and refuses a key that
// belongs to none of the user's tables. Every check comes before the first write.
SignInOpening openForSignIn(RecordStore& store, const Text& userName, const Text& password);

// What the old password of a password change opened.
struct ChangeOpening {
    enum class Outcome {
        Opened,         // key is the current vault key (a pending change was finished first)
        WrongPassword,  // "原密码错误！"
        PendingChange,  // the password before a pending change: only the pending new one is taken
        FinishFailed,   // a pending change could not be finished (see report)
    };
    Outcome outcome = Outcome::WrongPassword;
    VaultKey key;
    bool legacy = false;  // the older reversible form: nothing is sealed under it, a fresh key is written
    ChangeReport report;
};
ChangeOpening openForChange(RecordStore& store, const Text& userName, const Text& oldPassword);

}  // namespace norvik
