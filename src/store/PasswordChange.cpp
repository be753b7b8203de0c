#include "store/PasswordChange.h"

#include "store/BinFile.h"

#include "crypto/KeyBridge.h"
#include "platform/FileSystem.h"
#include "store/CategoryLayout.h"
#include "store/OutcomeText.h"
#include "store/RecordStore.h"
#include "store/TableFile.h"
#include "store/TableProbe.h"
#include "store/UserRegistry.h"

#include <memory>

namespace norvik {

namespace {

const Text kPendingKey = kPendingChangeKey;

// The new credential replaces the old and the pending change is cleared, in one atomic write.
Outcome completeChange(const Text& userName, const Text& newCredential) {
    return writeUserValues(userName, {{kStoredCredentialKey, newCredential}, {kPendingKey, Text()}});
}

// A pending record that is not the user's own goes aside, where nothing reads it, in one write.
Outcome setAsidePending(const Text& userName, const Text& value) {
    return writeUserValues(userName, {{Text(kRejectedPendingChangeKey), value}, {kPendingKey, Text()}});
}

struct OwnTable {
    Text category;
    Text recordPath;
    Text memoPath;
};

// The tables of Norvik's own format in the user's folder; files of another format hold nothing a
// key of ours could open.
QList<OwnTable> ownTablesOf(const Text& userName) {
    const Text directory = userDirectoryOf(userName);
    if (directory.isEmpty())
        return {};
    QList<OwnTable> tables;
    for (const Text& file : categoryFilesIn(directory)) {
        const Text recordPath = directory + file;
        if (!isOwnTableFile(recordPath))
            continue;
        tables.append(OwnTable{categoryNameOfFile(file), recordPath, memoFileOf(recordPath)});
    }
    return tables;
}

// The pending record of a user, and whether there is one that is not a record at all.
struct PendingRecord {
    Text value;
    PendingChange change;
    bool parsed = false;
    bool malformed() const { return !value.isEmpty() && !parsed; }
};

PendingRecord readPendingRecord(const Text& userName) {
    PendingRecord record;
    record.value = readPendingChange(userName);
    record.parsed = !record.value.isEmpty() && parsePendingChange(record.value, record.change);
    return record;
}

// The keys of a pending change that password opens as its new password: both invalid when it does
// not open it. forged is set when it opens but the record is not one its own old key made.
struct PendingKeys {
    VaultKey newKey;
    VaultKey oldKey;
    bool forged = false;
    bool opened() const { return newKey.isValid(); }
};

PendingKeys openPending(const PendingRecord& pending, const Text& password, const Text& userName) {
    PendingKeys keys;
    if (!pending.parsed)
        return keys;
    VaultKey newKey = openVaultKey(pending.change.newCredential, password, userName);
    if (!newKey.isValid())
        return keys;
    VaultKey oldKey = oldKeyFromNew(pending.change, newKey, userName);
    if (!pendingChangeIsAuthentic(pending.change, oldKey, userName)) {
        // Whoever planted it chose this password.
        keys.forged = true;
        return keys;
    }
    keys.newKey = std::move(newKey);
    keys.oldKey = std::move(oldKey);
    return keys;
}

// The vault key of the stored credential that password opens. Nothing was ever sealed under a
// legacy value, so it yields a fresh key, but only while the user's folder holds none of Norvik's
// own tables: a planted legacy value must not replace the credential that opens them.
VaultKey openStored(const Text& stored, const Text& password, const Text& userName) {
    if (isLegacyCredential(stored))
        return legacyCredentialOpens(stored, password, userName) ? newVaultKey() : VaultKey();
    return openVaultKey(stored, password, userName);
}

// Moves what is left of an authentic pending change and completes it when it may be completed.
ChangeReport finishChange(RecordStore& store, const Text& userName, const PendingChange& change, const VaultKey& oldKey,
                          const VaultKey& newKey) {
    ChangeReport report = moveTablesToKey(store, userName, oldKey, newKey);
    if (report.outcome)
        report.outcome = completeChange(userName, change.newCredential);
    return report;
}

}  // namespace

Text ChangeReport::untouchedText() const {
    if (untouched.isEmpty())
        return Text();
    Text names;
    for (const Text& name : untouched)
        names += (names.isEmpty() ? Text() : "、"_t) + name;
    return "以下分类用新旧密码都打不开，已原样保留："_t + names;
}

Text readPendingChange(const Text& userName) {
    return readUserValue(userName, kPendingKey);
}

KeyMatch matchTablesWithKeys(const Text& userName, const QList<const VaultKey*>& keys) {
    bool readable = false;
    for (const OwnTable& table : ownTablesOf(userName)) {
        int which = 0;
        const Outcome found = TableFile::keyIndexOf(table.recordPath, table.memoPath, keys, userName, which);
        if (found)
            return KeyMatch::Matches;
        // A table damaged in another way says nothing about the key.
        readable = readable || found.kind == Outcome::Kind::WrongKey;
    }
    return readable ? KeyMatch::OtherKey : KeyMatch::NoReadableTable;
}

ChangeReport moveTablesToKey(RecordStore& store, const Text& userName, const VaultKey& from, const VaultKey& to) {
    ChangeReport report;
    int ownTables = 0;
    int opened = 0;
    bool blocked = false;
    const auto block = [&](const Text& category, const Outcome& failed) {
        if (!blocked) {
            report.category = category;
            report.outcome = failed;
        }
        blocked = true;
    };
    for (const OwnTable& table : ownTablesOf(userName)) {
        ++ownTables;
        if (store.isTableOpen(table.recordPath) && store.holdsVaultKey(from)) {
            // Open in the store, so under the store's key: sealed in place, and the store goes on with it.
            if (Outcome resealed = store.resealTable(table.recordPath, to, userName))
                ++opened;
            else
                block(table.category, resealed);
            continue;
        }
        int which = -1;
        const bool underAKey =
            TableFile::keyIndexOf(table.recordPath, table.memoPath, {&to, &from}, userName, which).ok();
        if (underAKey && which == 0) {
            ++opened;  // moved already
            continue;
        }
        std::unique_ptr<TableFile> file;
        if (!underAKey || !TableFile::open(table.recordPath, table.memoPath, from, userName, file)) {
            // Under neither key, or damaged: nothing of it can move, and holding the change back for
            // it would leave the old password opening everything else for good.
            report.untouched.append(table.category);
            continue;
        }
        ++opened;
        if (Outcome resealed = file->reseal(to, userName); !resealed)
            block(table.category, resealed);
    }
    // The recycle bin holds old entries and their passwords: it moves with the tables.
    const Text binPath = BinFile::pathIn(userDirectoryOf(userName));
    if (!blocked && fileExists(binPath) && !BinFile::isUnder(binPath, to)) {
        const Outcome moved = BinFile::run(binPath, from, true, [&](BinFile& bin) { return bin.reseal(to); });
        if (moved.kind == Outcome::Kind::WrongKey)
            report.untouched.append("回收站"_t);
        else if (!moved)
            block("回收站"_t, moved);
    }
    if (blocked)
        return report;
    if (store.holdsVaultKey(from))
        store.setVaultKey(to.clone());
    // Without a single table that opened, the keys may not be the user's at all: nothing is replaced.
    if (opened == 0 && ownTables > 0)
        report.outcome = Outcome::failure(Outcome::Kind::WrongKey, Text());
    return report;
}

ChangeReport changeVaultPassword(RecordStore& store, const Text& userName, const VaultKey& oldKey,
                                 const Text& newPassword, const PwhashParams& params) {
    const VaultKey newKey = newVaultKey();
    const Text newCredential = newKey.isValid() ? sealVaultKey(newPassword, userName, newKey, params) : Text();
    const Text pending = makePendingChange(newCredential, oldKey, newKey, userName);
    if (pending.isEmpty())
        return ChangeReport{Outcome::failure(Outcome::Kind::WriteFailed, outcome::writeFailed()), Text(), {}};
    if (Outcome written = writeUserValue(userName, kPendingKey, pending); !written)
        return ChangeReport{written, Text(), {}};
    PendingChange change;
    change.newCredential = newCredential;
    return finishChange(store, userName, change, oldKey, newKey);
}

SignInOpening openForSignIn(RecordStore& store, const Text& userName, const Text& password) {
    SignInOpening result;
    const Text stored = readStoredCredential(userName);
    result.credentialNow = stored;
    const PendingRecord pending = readPendingRecord(userName);
    bool setAside = pending.malformed();

    PendingKeys pendingKeys = openPending(pending, password, userName);
    setAside = setAside || pendingKeys.forged;
    if (pendingKeys.opened()) {
        const VaultKey& oldKey = pendingKeys.oldKey;
        if (matchTablesWithKeys(userName, {&pendingKeys.newKey, &oldKey}) == KeyMatch::OtherKey) {
            result.outcome = SignInOpening::Outcome::KeyMismatch;
            return result;
        }
        result.report = finishChange(store, userName, pending.change, oldKey, pendingKeys.newKey);
        result.pending = result.report.outcome ? SignInOpening::Pending::Finished : SignInOpening::Pending::Unfinished;
        result.credentialNow = readStoredCredential(userName);
        result.key = std::move(pendingKeys.newKey);
        result.outcome = SignInOpening::Outcome::Opened;
        return result;
    }

    const bool legacy = isLegacyCredential(stored);
    VaultKey key = openStored(stored, password, userName);
    if (!key.isValid()) {
        result.outcome = SignInOpening::Outcome::WrongPassword;
        return result;
    }
    bool awaitsNewPassword = false;
    if (pending.parsed && !setAside) {
        // The fresh key of a legacy upgrade made no record: any record there is not the user's.
        awaitsNewPassword = !legacy && pendingChangeIsAuthentic(pending.change, key, userName);
        setAside = !awaitsNewPassword;
    }
    // A legacy value is taken only from a user without tables of ours, so it has nothing to match.
    if (!legacy && matchTablesWithKeys(userName, {&key}) == KeyMatch::OtherKey) {
        result.outcome = SignInOpening::Outcome::KeyMismatch;
        return result;
    }

    // Every check is done; the writes follow.
    if (setAside)
        result.pendingSetAside = setAsidePending(userName, pending.value).ok();
    if (awaitsNewPassword) {
        result.pending = SignInOpening::Pending::AwaitsNewPassword;
        // A record of the earlier form also held the new key under the old one: written again without it.
        if (pending.change.earlierForm) {
            const Text rewritten = rewritePendingChange(pending.change, key, userName);
            if (!rewritten.isEmpty())
                (void)writeUserValue(userName, kPendingKey, rewritten);  // else read as before next time
        }
    }
    if (legacy) {
        // The reversible value gives the password away: it is replaced and kept nowhere.
        if (!replaceUserCredential(userName, password, key, stored)) {
            result.outcome = SignInOpening::Outcome::WriteFailed;
            return result;
        }
        result.upgradedLegacy = true;
        result.credentialNow = readStoredCredential(userName);
    } else if (pwhashParamsOf(stored) != programPwhashParams()) {
        if (replaceUserCredential(userName, password, key, stored))
            result.credentialNow = readStoredCredential(userName);
        else
            result.resealFailed = true;
    }
    result.key = std::move(key);
    result.outcome = SignInOpening::Outcome::Opened;
    return result;
}

ChangeOpening openForChange(RecordStore& store, const Text& userName, const Text& oldPassword) {
    ChangeOpening result;
    const Text stored = readStoredCredential(userName);
    const PendingRecord pending = readPendingRecord(userName);
    bool setAside = pending.malformed();

    PendingKeys pendingKeys = openPending(pending, oldPassword, userName);
    setAside = setAside || pendingKeys.forged;
    if (pendingKeys.opened()) {
        // The pending change is finished before another starts, so that no table is ever left
        // under a key that nothing opens.
        result.report = finishChange(store, userName, pending.change, pendingKeys.oldKey, pendingKeys.newKey);
        if (!result.report.outcome) {
            result.outcome = ChangeOpening::Outcome::FinishFailed;
            return result;
        }
        result.key = std::move(pendingKeys.newKey);
        result.outcome = ChangeOpening::Outcome::Opened;
        return result;
    }
    if (stored.isEmpty())
        return result;
    result.legacy = isLegacyCredential(stored);
    VaultKey key = openStored(stored, oldPassword, userName);
    if (!key.isValid())
        return result;
    if (pending.parsed && !setAside) {
        if (!result.legacy && pendingChangeIsAuthentic(pending.change, key, userName)) {
            result.outcome = ChangeOpening::Outcome::PendingChange;
            return result;
        }
        setAside = true;
    }
    if (setAside && !setAsidePending(userName, pending.value)) {
        result.report.outcome = Outcome::failure(Outcome::Kind::WriteFailed, outcome::writeFailed());
        result.outcome = ChangeOpening::Outcome::FinishFailed;
        return result;
    }
    result.key = std::move(key);
    result.outcome = ChangeOpening::Outcome::Opened;
    return result;
}

}  // namespace norvik
