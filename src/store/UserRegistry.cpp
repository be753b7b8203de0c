#include "store/UserRegistry.h"

#include "crypto/CredentialSeal.h"
#include "crypto/KeyBridge.h"
#include "platform/FileSystem.h"
#include "platform/IniFile.h"
#include "store/OutcomeText.h"
#include "store/TableProbe.h"

namespace norvik {

namespace {

// The registry could not be written: it holds what it held.
Outcome notWritten() {
    return Outcome::failure(Outcome::Kind::WriteFailed, outcome::writeFailed());
}

// True when the name names a folder of its own inside the data directory. Names outside the
// registration rules still count where they do (older registries may hold them), but never one
// that is the data directory itself, its parent or a path into another folder.
bool namesOwnFolder(const Text& userName) {
    QString name = toQString(userName);
#ifdef _WIN32
    // Windows drops trailing dots and blanks: what is left names the folder ("..." is "").
    while (!name.isEmpty() && (name.back() == u'.' || name.back() == u' '))
        name.chop(1);
#endif
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    return !name.contains(u'/') && !name.contains(u'\\');
}

// Windows keeps these names for devices, in any letter case and with any extension ("con.txt"),
// blanks before the extension ignored; a folder of that name cannot be made or is the device.
bool isReservedDeviceName(const QString& name) {
    QString base = name.section(u'.', 0, 0);
    while (!base.isEmpty() && base.back() == u' ')
        base.chop(1);
    base = base.toUpper();
    for (const char16_t* device : {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"})
        if (base == device)
            return true;
    if (base.size() != 4 || !(base.startsWith(u"COM") || base.startsWith(u"LPT")))
        return false;
    // Windows reads the superscript digits 1, 2 and 3 as digits here too.
    const QChar digit = base.back();
    return (digit >= u'0' && digit <= u'9') || digit == u'\u00B9' || digit == u'\u00B2' || digit == u'\u00B3';
}

}  // namespace

const char* const kStoredCredentialKey = "pwd";
const char* const kPreviousCredentialKey = "pwd.previous";
const char* const kPendingChangeKey = "pwd.next";
const char* const kRejectedPendingChangeKey = "pwd.next.rejected";

Text userRegistryPath() {
    return dataDirectory() + pathSeparator() + "UserConfig.ini";
}

Text userFolderPath(const Text& userName) {
    if (!namesOwnFolder(userName))
        return Text();
    return dataDirectory() + pathSeparator() + userName;
}

Text userDirectoryOf(const Text& userName) {
    const Text folder = userFolderPath(userName);
    return folder.isEmpty() ? Text() : folder + pathSeparator();
}

QList<Text> listUserNames() {
    return IniFile(userRegistryPath()).sectionNames();
}

Text readStoredCredential(const Text& userName) {
    return readUserValue(userName, kStoredCredentialKey);
}

Outcome writeStoredCredential(const Text& userName, const Text& credential) {
    return writeUserValues(userName, {{kStoredCredentialKey, credential}});
}

Text readUserValue(const Text& userName, const Text& key) {
    if (userName.isEmpty())
        return Text();
    return IniFile(userRegistryPath()).readValue(userName, key).value_or(Text());
}

Outcome writeUserValue(const Text& userName, const Text& key, const Text& value) {
    return writeUserValues(userName, {{key, value}});
}

Outcome writeUserValues(const Text& userName, const QList<std::pair<Text, Text>>& entries) {
    // An empty section name would be written as "[]" and could never be read back by name.
    if (userName.isEmpty())
        return Outcome::failure(Outcome::Kind::Refused, outcome::writeFailed());
    IniFile registry(userRegistryPath());
    if (!registry.writeValues(userName, entries))
        return notWritten();
    return Outcome::success();
}

Outcome writeUserCredential(const Text& userName, const Text& password, const VaultKey& key) {
    if (!key.isValid())
        return Outcome::failure(Outcome::Kind::Refused, outcome::noVaultKey());
    const Text sealed = sealVaultKey(password, userName, key);
    if (sealed.isEmpty())
        return notWritten();
    return writeStoredCredential(userName, sealed);
}

Outcome replaceUserCredential(const Text& userName, const Text& password, const VaultKey& key, const Text& replaced) {
    if (!key.isValid())
        return Outcome::failure(Outcome::Kind::Refused, outcome::noVaultKey());
    const Text sealed = sealVaultKey(password, userName, key);
    if (sealed.isEmpty())
        return notWritten();
    // One replacement of the file for both keys: there is no moment where the new value stands
    // and the old one is gone, nor one where the old value is kept twice.
    if (isKeepableCredential(replaced))
        return writeUserValues(userName, {{Text(kPreviousCredentialKey), replaced}, {kStoredCredentialKey, sealed}});
    return writeStoredCredential(userName, sealed);
}

bool isKeepableCredential(const Text& value) {
    const std::optional<PwhashParams> params = pwhashParamsOf(value);
    const PwhashParams floor = programPwhashParams();
    return params && params->opslimit >= floor.opslimit && params->memlimit >= floor.memlimit;
}

QList<Text> removeUnkeepableCredentialCopies() {
    // Only what gives a password away is removed; a value that is merely unreadable stays.
    const auto givesAway = [](const Text& value) {
        return isLegacyCredential(value) || (pwhashParamsOf(value) && !isKeepableCredential(value));
    };
    IniFile registry(userRegistryPath());
    QList<IniEdit> edits;
    QList<Text> touched;
    for (const Text& name : registry.sectionNames()) {
        bool touches = false;
        if (givesAway(registry.readValue(name, kPreviousCredentialKey).value_or(Text()))) {
            edits.append(IniEdit{name, kPreviousCredentialKey, std::nullopt});
            touches = true;
        }
        for (const char* key : {kPendingChangeKey, kRejectedPendingChangeKey}) {
            const Text pending = registry.readValue(name, key).value_or(Text());
            if (givesAway(oldCredentialOf(pending))) {
                edits.append(IniEdit{name, key, withoutOldCredential(pending)});
                touches = true;
            }
        }
        if (touches)
            touched.append(name);
    }
    if (edits.isEmpty() || !registry.apply(edits))
        return {};
    return touched;
}

bool legacyCredentialOpens(const Text& stored, const Text& password, const Text& userName) {
    return isLegacyCredential(stored) && verifyLegacyCredential(stored, password, userName) &&
           !holdsOwnTable(userFolderPath(userName));
}

bool restrictUserFilesToOwner(const Text& userName) {
    // A section name from an older registry may be ".." or hold a separator; its "folder" is
    // then some other folder, which is not ours to change.
    const Text folder = userFolderPath(userName);
    const bool folderDone = !isAcceptableUserName(userName) || !directoryExists(folder) || restrictToOwner(folder);
    return restrictToOwner(userRegistryPath()) && folderDone;
}

bool isAcceptableUserName(const Text& userName) {
    if (userName.isEmpty())
        return false;
    // Characters, not bytes: a trail byte of a two-byte character may equal '\' or '|'.
    static const QString forbidden = QStringLiteral("/\\[]<>:\"|?*");
    const QString name = toQString(userName);
    // Bytes that are no whole characters of the code page (a damaged or planted registry) would
    // name another folder than the section: such a name is no user's.
    if (name.isEmpty() || fromQString(name) != userName)
        return false;
    for (const QChar ch : name)
        if (ch.category() == QChar::Other_Control || forbidden.contains(ch))
            return false;
    // Windows drops a trailing dot or blank from a folder name, so "alice." would share alice's
    // folder; "." and ".." end in a dot as well.
    const QChar last = name.back();
    if (last == u'.' || last.isSpace())
        return false;
    return !isReservedDeviceName(name);
}

bool isTakenUserName(const QList<Text>& names, const Text& name) {
    // Two spellings: case folding, and upper case as Windows compares folder names; composed and
    // decomposed accents are one name on macOS.
    const QString wanted = toQString(name).normalized(QString::NormalizationForm_C);
    const QString wantedFolded = wanted.toCaseFolded();
    const QString wantedUpper = wanted.toUpper();
    for (const Text& registered : names) {
        if (registered == name)
            return true;
        const QString other = toQString(registered).normalized(QString::NormalizationForm_C);
        if (other.toCaseFolded() == wantedFolded || other.toUpper() == wantedUpper)
            return true;
    }
    return false;
}

namespace {

const Text kClipboardClearSecondsKey = "clipboardClearSeconds";
const Text kIdleSignOutMinutesKey = "idleSignOutMinutes";
const Text kSignOutOnScreenLockKey = "signOutOnScreenLock";
const Text kResumeAfterSignOutKey = "resumeAfterSignOut";
const Text kTrayIconKey = "trayIcon";
const Text kCloseToTrayKey = "closeToTray";
const Text kPasswordMaxAgeDaysKey = "passwordMaxAgeDays";
const Text kHistoryMaxKey = "historyMax";
const Text kBinDaysKey = "binDays";

// "0" or "1"; anything else keeps the default.
void readFlag(const IniFile& registry, const Text& userName, const Text& key, bool& flag) {
    const std::optional<Text> value = registry.readValue(userName, key);
    if (value == Text("0") || value == Text("1"))
        flag = *value == "1";
}

Text flagText(bool flag) {
    return Text(flag ? "1" : "0");
}

// The most digits an option's value may have: any such number fits an int.
constexpr qsizetype kMaxOptionDigits = 9;

// A decimal value from 0 to max, nothing else.
std::optional<int> boundedNumber(const std::optional<Text>& value, int max) {
    if (!value || value->isEmpty() || value->size() > kMaxOptionDigits)
        return std::nullopt;
    for (const char ch : *value)
        if (ch < '0' || ch > '9')
            return std::nullopt;
    const int number = value->toInt();
    return number <= max ? std::optional<int>(number) : std::nullopt;
}

}  // namespace

UserOptions readUserOptions(const Text& userName) {
    UserOptions options;
    if (userName.isEmpty())
        return options;
    const IniFile registry(userRegistryPath());
    options.clipboardClearSeconds =
        boundedNumber(registry.readValue(userName, kClipboardClearSecondsKey), UserOptions::kMaxClipboardClearSeconds)
            .value_or(options.clipboardClearSeconds);
    options.idleSignOutMinutes =
        boundedNumber(registry.readValue(userName, kIdleSignOutMinutesKey), UserOptions::kMaxIdleSignOutMinutes)
            .value_or(options.idleSignOutMinutes);
    readFlag(registry, userName, kSignOutOnScreenLockKey, options.signOutOnScreenLock);
    readFlag(registry, userName, kResumeAfterSignOutKey, options.resumeAfterSignOut);
    readFlag(registry, userName, kTrayIconKey, options.trayIcon);
    readFlag(registry, userName, kCloseToTrayKey, options.closeToTray);
    options.passwordMaxAgeDays =
        boundedNumber(registry.readValue(userName, kPasswordMaxAgeDaysKey), UserOptions::kMaxPasswordAgeDays)
            .value_or(options.passwordMaxAgeDays);
    options.historyMax = boundedNumber(registry.readValue(userName, kHistoryMaxKey), UserOptions::kMaxHistoryVersions)
                             .value_or(options.historyMax);
    options.binDays =
        boundedNumber(registry.readValue(userName, kBinDaysKey), UserOptions::kMaxBinDays).value_or(options.binDays);
    return options;
}

Outcome writeUserOptions(const Text& userName, const UserOptions& options) {
    // Options never make a section: a section by itself would count as a registered user.
    if (userName.isEmpty() || !listUserNames().contains(userName))
        return Outcome::failure(Outcome::Kind::NotFound, outcome::writeFailed());
    // All in one replacement of the file: a failure leaves none of them changed.
    return writeUserValues(userName, {{kClipboardClearSecondsKey, Text::number(options.clipboardClearSeconds)},
                                      {kIdleSignOutMinutesKey, Text::number(options.idleSignOutMinutes)},
                                      {kSignOutOnScreenLockKey, flagText(options.signOutOnScreenLock)},
                                      {kResumeAfterSignOutKey, flagText(options.resumeAfterSignOut)},
                                      {kTrayIconKey, flagText(options.trayIcon)},
                                      {kCloseToTrayKey, flagText(options.closeToTray)},
                                      {kPasswordMaxAgeDaysKey, Text::number(options.passwordMaxAgeDays)},
                                      {kHistoryMaxKey, Text::number(options.historyMax)},
                                      {kBinDaysKey, Text::number(options.binDays)}});
}

}  // namespace norvik
