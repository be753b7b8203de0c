#pragma once
// Password files as CSV: reading the exports of other managers and of Norvik itself (the format
// by its header row, the encoding by its byte-order mark or, without one, by whether it is valid
// UTF-8), and writing Norvik's own layout. Plain functions on bytes; no widgets, no store.
#include "platform/CodePage.h"

#include <QIODevice>
#include <QList>

namespace norvik {

// One entry of a file, mapped to Norvik's fields. category is the group or folder the file
// names (its last part when nested), "" when it names none; categoryNameFor makes a name of it.
struct CsvEntry {
    Text category;
    Text account;
    Text password;
    Text note;
};

enum class CsvFormat { Unknown, KeePassXC, Bitwarden, Browser, Firefox, Norvik };

struct CsvReadResult {
    enum class Problem {
        None,
        Empty,          // no header row at all
        Undecodable,    // neither UTF-8, UTF-16 with a byte-order mark nor GB18030
        BadQuoting,     // line says where
        UnknownHeader,  // the header row names none of the formats
    };
    Problem problem = Problem::None;
    int line = 0;  // BadQuoting: the line (from 1) where the fault is
    CsvFormat format = CsvFormat::Unknown;
    QList<CsvEntry> entries;            // in file order
    int withoutAccountOrPassword = 0;   // rows skipped: neither an account nor a password
    int notLogins = 0;                  // rows skipped: a Bitwarden item that is not a login

    CsvReadResult() = default;
    CsvReadResult(const CsvReadResult&) = delete;
    CsvReadResult& operator=(const CsvReadResult&) = delete;
    CsvReadResult(CsvReadResult&&) = default;
    CsvReadResult& operator=(CsvReadResult&&) = default;
    ~CsvReadResult();  // wipes the entries it still holds
};

// Reads a whole file. On any problem, entries is empty: nothing of a faulty file is imported.
CsvReadResult readPasswordCsv(const QByteArray& file);

// The columns Norvik understands, one format per line ("\n"), for the message about a header
// row it does not know.
Text understoodColumns();

// A category name the category rules accept, made from a group or folder name: "" becomes
// "导入"; refused characters become "_", and a name that starts with a digit gets "_" in front.
Text categoryNameFor(const Text& group);

// Norvik's own layout, written row by row to a device: UTF-8 with a byte-order mark (so Excel on
// a Chinese Windows reads it right), the header 分类,账号,密码,备注, every field quoted (RFC 4180),
// CR LF after each row, line breaks inside a field kept as they are. The writer goes through a
// buffer of its own that it wipes after each write, so no copy of the plain text is left behind
// in memory it owned.
class CsvWriter {
public:
    explicit CsvWriter(QIODevice* device);  // writes the byte-order mark and the header row
    ~CsvWriter();                           // flushes what is left
    CsvWriter(const CsvWriter&) = delete;
    CsvWriter& operator=(const CsvWriter&) = delete;

    void addRow(const Text& category, const Text& account, const Text& password, const Text& note);
    // Writes out what is buffered; false once any write to the device has failed.
    bool flush();
    bool ok() const { return ok_; }
    int rows() const { return rows_; }

private:
    void addField(const Text& text, bool last);
    void append(const char* bytes, qsizetype size);

    QIODevice* device_;
    QByteArray buffer_;  // capacity fixed at construction; never grows
    qsizetype used_ = 0;
    bool ok_ = true;
    int rows_ = 0;
};

}  // namespace norvik
