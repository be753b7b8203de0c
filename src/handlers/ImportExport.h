#pragma once
// Menu items "导入…" and "导出…": entries in from a CSV file of another manager or of Norvik or
// from a KDBX file of the KeePass family, and every entry of the signed-in user out to one.
#include "platform/CodePage.h"
#include "transfer/Kdbx.h"

#include <QList>
#include <QString>

namespace norvik {

// The windows of ours that KDBX files need. MainWindow installs them, so tests drive the real ones.
class KdbxWindows {
public:
    virtual ~KdbxWindows() = default;
    // Asks for the key of file (shownPath names it) and reads the file with it, off the window's
    // thread; true with the database read, false when the user gave up.
    virtual bool openFile(const QByteArray& file, const Text& shownPath, kdbx::Database& database) = 0;
    // Asks which password protects an exported file: true, with ownPassword telling whether the
    // user set one other than the login password (then filePassword), false when cancelled.
    virtual bool choosePassword(bool& ownPassword, Text& filePassword) = 0;
};
void setKdbxWindows(KdbxWindows* windows);

// Menu item "导入…": a file dialog for CSV and KDBX files; the file's first bytes decide which it
// is. A CSV file goes to importCsv; a KDBX file is opened in its window, then goes to importKdbx.
void importEntries();
// Menu item "导出…": the password again (masked), a save dialog for KDBX and CSV files; a name
// ending in .kdbx means KDBX (the password window, then exportKdbx), any other CSV (a warning
// about plain text, then writeExportFile).
void exportEntries();

// An import of a KDBX file once it is read: each category's new entries are added in one
// transaction with their history and times, one log line per category, a line naming the
// attachments left out and a total line are written, and the lists are rebuilt.
void importKdbx(const kdbx::Database& database);

// Writes every category and the recycle bin of the signed-in user to path as a KDBX file under
// filePassword (ownPassword: one the user set, not the login password), then says which password
// protects it. False, with a message and nothing written, when the file cannot be written.
bool exportKdbx(const QString& path, const Text& filePassword, bool ownPassword);

// An import once the file is read: a file that cannot be imported is refused with a message and
// nothing changes; otherwise each category's new rows are added in one transaction, one log line
// per category and a total line are written, and the lists are rebuilt. False when refused.
bool importCsv(const QByteArray& file);

// Writes every category of the signed-in user to path in Norvik's CSV layout, atomically and,
// on POSIX, readable by its owner only. entries: how many were written. A category whose table
// cannot be read is logged and left out. False, with nothing written, when the file cannot be.
bool writeExportFile(const QString& path, int& entries);

}  // namespace norvik
