#pragma once
// Menu items "导入…" and "导出…": entries in from a CSV file of another manager or of Norvik,
// and every entry of the signed-in user out to one.
#include "platform/CodePage.h"

#include <QList>
#include <QString>

namespace norvik {

// Menu item "导入…": a file dialog, then importCsv with the file's bytes.
void importEntries();
// Menu item "导出…": the password again (masked), a warning about plain text, a save dialog,
// then writeExportFile.
void exportEntries();

// An import once the file is read: a file that cannot be imported is refused with a message and
// nothing changes; otherwise each category's new rows are added in one transaction, one log line
// per category and a total line are written, and the lists are rebuilt. False when refused.
bool importCsv(const QByteArray& file);

// Writes every category of the signed-in user to path in Norvik's CSV layout, atomically and,
// on POSIX, readable by its owner only. entries: how many were written. A category whose table
// cannot be read is logged and left out. False, with nothing written, when the file cannot be.
bool writeExportFile(const QString& path, int& entries);

}  // namespace norvik
