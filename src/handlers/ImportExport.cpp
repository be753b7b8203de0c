#include "handlers/ImportExport.h"

#include "crypto/CredentialSeal.h"
#include "handlers/ActivityLog.h"
#include "handlers/Categories.h"
#include "handlers/Controls.h"
#include "handlers/EntryList.h"
#include "handlers/MessageService.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "store/RecordStore.h"
#include "store/SharedState.h"
#include "store/UserRegistry.h"
#include "vault/Session.h"
#include "transfer/CsvFile.h"
#include "vault/KdbxTransfer.h"
#include "vault/Transfers.h"

#include <QDir>

namespace norvik {

namespace {

KdbxWindows* kdbxWindows_ = nullptr;

struct Tally {
    int added = 0;
    int duplicates = 0;
    int failed = 0;
};

// The log lines of one category's part of an import.
void logImported(const CategoryImport& category, Tally& tally) {
    const Text prefix = "导入 "_t + category.name + "："_t;
    if (category.notMade) {
        appendLog(category.outcome.text);
        appendLog(prefix + "失败，无法建立分类"_t);
    } else if (!category.outcome) {
        appendLog(prefix + "失败，"_t + category.outcome.text);
    } else {
        appendLog(prefix + Text::number(category.added) + "条"_t);
    }
    tally.added += category.added;
    tally.duplicates += category.duplicates;
    tally.failed += category.failed;
}

// The category list again, with the category selected before selected again when it is still
// there, and its rows.
void showCategoriesAgain() {
    const Text selected = selectedCategoryText();
    reloadCategories(shared().currentUser);
    if (!showCategory(selected))
        reloadEntries(selectedCategoryText(), false);
}

// The total line; skipped names each reason for leaving entries out with how many it left out.
Text totalLine(const Tally& tally, const QList<std::pair<Text, int>>& skipped) {
    Text line = "导入完成：新增"_t + Text::number(tally.added) + "条"_t;
    QList<Text> reasons;
    int total = 0;
    for (const auto& [reason, count] : skipped) {
        if (count > 0)
            reasons << reason + Text::number(count) + "条"_t;
        total += count;
    }
    line += "，跳过"_t + Text::number(total) + "条"_t;
    if (!reasons.isEmpty())
        line += "（"_t + reasons.join("，"_t) + "）"_t;
    if (tally.failed > 0)
        line += "，未能写入"_t + Text::number(tally.failed) + "条"_t;
    return line;
}

// One log line per category, and the lists told what changed.
Tally logCategories(const QList<CategoryImport>& categories) {
    Tally tally;
    for (const CategoryImport& category : categories) {
        logImported(category, tally);
        // A category made (or made and taken back) changes the list; rows added change its entries.
        if (category.created)
            Session::instance().noteCategoriesChanged(category.name);
        else if (category.added > 0)
            Session::instance().noteEntriesChanged(category.name);
    }
    return tally;
}

// A limit in bytes as the messages name it, in whole megabytes.
Text megabytes(qint64 bytes) {
    return Text::number(bytes / (1024 * 1024)) + " MB";
}

Text tooLargeMessage() {
    return "文件太大（超过 "_t + megabytes(kMaxCsvFileBytes) + "），不是密码导出文件，没有导入任何数据。"_t;
}

bool refused(const CsvReadResult& read) {
    using Problem = CsvReadResult::Problem;
    switch (read.problem) {
    case Problem::None: return false;
    case Problem::Empty: messages().showMessage("文件是空的，没有导入任何数据。"_t); break;
    case Problem::Undecodable:
        messages().showMessage("无法识别文件的编码，没有导入任何数据。请把文件存为 UTF-8 或 GB18030 编码后再导入。"_t);
        break;
    case Problem::BadQuoting:
        messages().showMessage("文件第"_t + Text::number(read.line) + "行的引号不成对或位置不对，没有导入任何数据。"_t);
        break;
    case Problem::UnknownHeader:
        messages().showMessage("无法识别文件的表头（第一行），没有导入任何数据。能导入的格式和它们的列：\n"_t +
                               understoodColumns());
        break;
    case Problem::TooLarge: messages().showMessage(tooLargeMessage()); break;
    case Problem::TooManyRows:
        messages().showMessage("文件的记录超过 "_t + Text::number(kMaxCsvRows) +
                               " 条（一次导入的上限），没有导入任何数据。请把它分成几个文件，分别导入。"_t);
        break;
    case Problem::FieldTooLong:
        messages().showMessage("文件第"_t + Text::number(read.line) + "行有一个字段超过 "_t +
                               megabytes(kMaxCsvFieldBytes) + "（一个字段的上限），没有导入任何数据。"_t);
        break;
    }
    return true;
}

// True when password is the signed-in user's. The registry holds the credential as it stands now
// (a password change in the account window included); the one read at sign-in stands in while
// the registry cannot be read. One derivation either way.
bool isUsersPassword(const Text& password) {
    const CurrentUserRecord& user = shared().currentUser;
    const Text now = readStoredCredential(user.userName);
    return openVaultKey(now.isEmpty() ? user.storedCredential : now, password, user.userName).isValid();
}

}  // namespace

bool importCsv(const QByteArray& file) {
    CsvReadResult read = readPasswordCsv(file);
    if (refused(read))
        return false;
    const Text userName = shared().currentUser.userName;
    const Tally tally =
        logCategories(importCsvEntries(recordStore(), userDirectoryOf(userName), userName, read.entries));
    appendLog(totalLine(tally, {{"没有账号和密码的"_t, read.withoutAccountOrPassword},
                                {"重复的"_t, tally.duplicates},
                                {"不是登录项的"_t, read.notLogins}}));
    showCategoriesAgain();
    return true;
}

void setKdbxWindows(KdbxWindows* windows) {
    kdbxWindows_ = windows;
}

void importKdbx(const kdbx::Database& database) {
    const Text userName = shared().currentUser.userName;
    const KdbxImport result = importKdbxDatabase(recordStore(), userDirectoryOf(userName), userName, database);
    const Tally tally = logCategories(result.categories);
    if (!result.attachmentNames.isEmpty())
        appendLog("未导入附件"_t + Text::number(result.attachmentNames.size()) + "个："_t +
                  result.attachmentNames.join("、"_t));
    appendLog(totalLine(tally, {{"重复的"_t, tally.duplicates}, {"回收站里的"_t, result.binEntries}}));
    showCategoriesAgain();
}

void importEntries() {
    if (!requireSignedIn())
        return;
    QString path;
    if (!messages().chooseOpenFile(
            "导入"_t, "CSV 或 KeePass 文件 (*.csv *.kdbx);;CSV 文件 (*.csv);;KeePass 文件 (*.kdbx);;所有文件 (*)"_t,
            path))
        return;
    const Text shownPath = fromQString(QDir::toNativeSeparators(path));
    // Read into the one buffer that is wiped below; a pipe or a device is refused unread, and no
    // more than the limit and one byte is read, whatever size the file claims.
    QByteArray bytes;
    switch (readRegularFile(fromQString(path), kMaxCsvFileBytes, bytes)) {
    case FileRead::Read: break;
    case FileRead::NotRegularFile: messages().showMessage("不是普通文件，没有导入任何数据："_t + shownPath); return;
    case FileRead::TooLarge: messages().showMessage(tooLargeMessage()); return;
    case FileRead::CannotOpen:
    case FileRead::Failed: messages().showMessage("无法读取文件："_t + shownPath); return;
    }
    if (kdbx::hasKdbxSignature(bytes)) {
        kdbx::Database database;
        if (kdbxWindows_ && kdbxWindows_->openFile(bytes, shownPath, database))
            importKdbx(database);
        kdbx::wipe(database);
    } else {
        importCsv(bytes);
    }
    wipeText(bytes);
}

bool writeExportFile(const QString& path, int& entries) {
    entries = 0;
    // Owner-only from the first byte; the writer's wiped buffer is the only copy of the plain
    // text in this program, as the file's device keeps no buffer of its own.
    AtomicFile file(path);
    if (!file.open())
        return false;
    bool written = false;
    {
        CsvWriter writer(file.device());
        for (const CategoryExport& category :
             exportCategories(recordStore(), userDirectoryOf(shared().currentUser.userName), writer)) {
            if (!category.outcome)
                appendLog("导出 "_t + category.name + "：无法读取，未导出。"_t + category.outcome.text);
        }
        written = writer.flush();
        entries = writer.rows();
    }
    // A write that failed (disk full) leaves an existing file as it was.
    if (!written || !file.commit()) {
        file.cancel();
        entries = 0;
        return false;
    }
    return true;
}

bool exportKdbx(const QString& path, const Text& filePassword, bool ownPassword) {
    const Text userName = shared().currentUser.userName;
    kdbx::Database database;
    const KdbxExport result = exportKdbxDatabase(recordStore(), userDirectoryOf(userName), userName, database);
    for (const CategoryExport& category : result.categories) {
        if (!category.outcome)
            appendLog("导出 "_t + category.name + "：无法读取，未导出。"_t + category.outcome.text);
    }
    if (!result.bin)
        appendLog("回收站无法读取，未导出。"_t + result.bin.text);
    kdbx::Credentials key = kdbxCredentials(filePassword, std::nullopt);
    const Outcome written = writeKdbxFile(path, database, key, kdbxExportOptions());
    kdbx::wipe(database);
    wipeText(*key.password);
    const Text shownPath = fromQString(QDir::toNativeSeparators(path));
    if (!written) {
        messages().showMessage("无法写入文件："_t + shownPath + "，没有导出任何数据。"_t);
        return false;
    }
    appendLog("导出完成：共"_t + Text::number(result.entries) + "条，回收站里"_t + Text::number(result.binEntries) +
              "条，文件 "_t + shownPath);
    messages().showMessage("已导出到 "_t + shownPath + "。"_t +
                           (ownPassword ? "这个文件由您另设的密码保护，打开它时请输入那个密码。"_t
                                        : "这个文件由您的登录密码保护，打开它时请输入登录密码。"_t));
    return true;
}

void exportEntries() {
    if (!requireSignedIn())
        return;
    Text password;
    if (!messages().inputPassword("请输入当前账号的登录密码"_t, password))
        return;
    if (!isUsersPassword(password)) {
        wipeText(password);
        messages().showMessage("密码错误！"_t);
        return;
    }
    QString path;
    const QString suggested = QDir(QDir::homePath()).filePath(QString::fromUtf8("Norvik导出.kdbx"));
    if (!messages().chooseSaveFile("导出"_t, suggested, "KeePass 文件 (*.kdbx);;CSV 文件 (*.csv)"_t, path)) {
        wipeText(password);
        return;
    }
    const Text shownPath = fromQString(QDir::toNativeSeparators(path));
    if (path.endsWith(QLatin1String(".kdbx"), Qt::CaseInsensitive)) {
        // The login password protects the file unless the user sets another.
        bool own = false;
        Text filePassword;
        if (kdbxWindows_ && kdbxWindows_->choosePassword(own, filePassword))
            exportKdbx(path, own ? filePassword : password, own);
        wipeText(filePassword);
        wipeText(password);
        return;
    }
    wipeText(password);
    // Values are written as they are, formula-like or not: a password may begin with "=", and a
    // prefix would corrupt it in every program the file is taken to. The warning says so instead.
    if (!messages().askYesNo("导出的文件将以明文保存您所有的账号、密码和备注，任何能打开这个文件的人都能看到它们。"
                             "请妥善保管，用完后及时删除。"
                             "电子表格程序（如 Excel）可能把以 =、+、- 或 @ 开头的单元格当作公式运行，"
                             "这个文件只用于导入另一个密码管理器。\n确定要导出吗？"_t))
        return;
    int entries = 0;
    if (!writeExportFile(path, entries)) {
        messages().showMessage("无法写入文件："_t + shownPath + "，没有导出任何数据。"_t);
        return;
    }
    appendLog("导出完成：共"_t + Text::number(entries) + "条，文件 "_t + shownPath);
}

}  // namespace norvik
