#include "store/PasswordChange.h"

#include "crypto/KeyBridge.h"
#include "platform/FileSystem.h"
#include "store/OutcomeText.h"
#include "store/RecordStore.h"
#include "store/TableFile.h"
#include "store/TableProbe.h"
#include "store/UserRegistry.h"

#include <QList>
#include <memory>

namespace norvik {

namespace {

const Text kPendingKey = "pwd.next";

// The new credential replaces the old and the pending change is cleared, in one atomic write.
bool completeChange(const Text& userName, const Text& newCredential) {
    return writeUserValues(userName, {{kStoredCredentialKey, newCredential}, {kPendingKey, Text()}});
}

Text stemOf(const Text& file) {
    const qsizetype dot = file.lastIndexOf('.');
    return dot > 0 ? file.left(dot) : file;
}

// Moves one table that is not open in the store.
bool moveClosedTable(const Text& recordPath, const Text& memoPath, const Text& password, const VaultKey& from,
                     const VaultKey& to, Text& error) {
    std::unique_ptr<TableFile> table;
    Text ignored;
    if (TableFile::open(recordPath, memoPath, to, password, table, ignored))
        return true;  // moved already
    if (!TableFile::open(recordPath, memoPath, from, password, table, error))
        return false;
    return table->reseal(to, password, error);
}

}  // namespace

Text readPendingChange(const Text& userName) {
    return readUserValue(userName, kPendingKey);
}

bool moveTablesToKey(RecordStore& store, const Text& userName, const VaultKey& from, const VaultKey& to,
                     ChangeReport& report) {
    const Text directory = userDirectoryOf(userName);
    QList<Text> files;
    listFiles(directory, "*.edb", files, false);
    for (const Text& file : files) {
        const Text recordPath = directory + file;
        const Text memoPath = directory + stemOf(file) + ".edt";
        // What is not a table of ours holds nothing any key of ours could open.
        if (!isOwnTableFile(recordPath))
            continue;
        bool moved = false;
        Text error;
        if (store.isTableOpen(recordPath)) {
            // Open in the store, so under the store's key: sealed in place, and the store goes on with it.
            moved = !store.holdsVaultKey(from) || store.resealTable(recordPath, to, userName);
            error = store.lastErrorText();
        } else {
            moved = moveClosedTable(recordPath, memoPath, userName, from, to, error);
        }
        if (!moved) {
            const qsizetype dot = file.indexOf('.');
            report = ChangeReport{dot >= 0 ? file.left(dot) : file, error};
            return false;
        }
    }
    if (store.holdsVaultKey(from))
        store.setVaultKey(to.clone());
    return true;
}

bool changeVaultPassword(RecordStore& store, const Text& userName, const VaultKey& oldKey, const Text& newPassword,
                         ChangeReport& report, const PwhashParams& params) {
    report = ChangeReport{};
    const VaultKey newKey = newVaultKey();
    const Text newCredential = newKey.isValid() ? sealVaultKey(newPassword, userName, newKey, params) : Text();
    const Text pending = makePendingChange(newCredential, readStoredCredential(userName), oldKey, newKey, userName);
    if (pending.isEmpty() || !writeUserValue(userName, kPendingKey, pending)) {
        report.error = outcome::writeFailed();
        return false;
    }
    if (!moveTablesToKey(store, userName, oldKey, newKey, report))
        return false;
    // The old value goes last: until it has, the old password still finishes the change.
    if (!completeChange(userName, newCredential)) {
        report.error = outcome::writeFailed();
        return false;
    }
    return true;
}

ResumeOutcome resumePasswordChange(RecordStore& store, const Text& userName, const Text& password, VaultKey& key,
                                   ChangeReport& report) {
    report = ChangeReport{};
    PendingChange change;
    if (!parsePendingChange(readPendingChange(userName), change))
        return ResumeOutcome::NoPendingChange;
    VaultKey newKey = openVaultKey(change.newCredential, password, userName);
    VaultKey oldKey;
    if (newKey.isValid()) {
        oldKey = oldKeyFromNew(change, newKey, userName);
    } else {
        oldKey = openVaultKey(change.oldCredential, password, userName);
        if (!oldKey.isValid())
            return ResumeOutcome::WrongPassword;
        newKey = newKeyFromOld(change, oldKey, userName);
    }
    if (!newKey.isValid() || !oldKey.isValid()) {
        // A damaged record of the change: sign in with the key the password opened.
        key = newKey.isValid() ? std::move(newKey) : std::move(oldKey);
        report.error = outcome::damaged();
        return ResumeOutcome::Unfinished;
    }
    const bool moved = moveTablesToKey(store, userName, oldKey, newKey, report);
    const bool written = moved && completeChange(userName, change.newCredential);
    key = std::move(newKey);
    if (!moved)
        return ResumeOutcome::Unfinished;
    if (!written) {
        report.error = outcome::writeFailed();
        return ResumeOutcome::Unfinished;
    }
    return ResumeOutcome::Finished;
}

}  // namespace norvik
