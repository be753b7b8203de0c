#pragma once
// Password files as CSV: reading the exports of other managers and of Norvik itself (the format
// by its header row, the encoding by its byte-order mark or, without one, by whether it is valid
// UTF-8), and writing Norvik's own layout. Plain functions on bytes; no widgets, no store.
// Failures: the transfer layer's file formats report them as values, never by exception. A read
// that refuses a file says why as a CsvReadResult::Problem, one for each message the import
// shows; the KDBX engine returns Outcome values (platform/Outcome.h).
#include "platform/CodePage.h"

#include <QByteArrayView>
#include <QIODevice>
#include <QList>
#include <vector>

namespace norvik {

enum class CsvFormat { Unknown, KeePassXC, Bitwarden, Browser, Firefox, Norvik };

// The limits of a file to import: together they bound the time and memory a hostile file can
// cost. A file over any of them is refused whole, and nothing read from it is kept.
inline constexpr qint64 kMaxCsvFileBytes = qint64{256} * 1024 * 1024;  // the file as read
inline constexpr qsizetype kMaxCsvRows = 1'000'000;                    // rows after the header
inline constexpr qsizetype kMaxCsvFieldBytes = 1024 * 1024;            // one field, in UTF-8

struct CsvLimits {
    qint64 fileBytes = kMaxCsvFileBytes;
    qsizetype rows = kMaxCsvRows;
    qsizetype fieldBytes = kMaxCsvFieldBytes;
};

// One entry of a file, mapped to Norvik's fields. category is the group or folder the file
// names (its last part when nested), "" when it names none; categoryNameFor makes a name of it.
struct CsvEntry {
    Text category;
    Text account;
    Text password;
    Text note;
};

// The entries of a file in file order, held compactly: the text of every field in one buffer,
// wiped before it is outgrown or let go, and four offsets an entry. A million small rows cost
// little more than their text.
class CsvEntries {
public:
    enum Field { Category, Account, Password, Note };

    CsvEntries() = default;
    CsvEntries(CsvEntries&& other) noexcept;
    CsvEntries& operator=(CsvEntries&& other) noexcept;
    CsvEntries(const CsvEntries&) = delete;
    CsvEntries& operator=(const CsvEntries&) = delete;
    ~CsvEntries();

    qsizetype size() const { return static_cast<qsizetype>(starts_.size() / kFields); }
    bool isEmpty() const { return starts_.empty(); }
    // A field without a copy; valid until the entries change.
    QByteArrayView view(qsizetype entry, Field field) const;
    Text text(qsizetype entry, Field field) const { return view(entry, field).toByteArray(); }
    CsvEntry at(qsizetype entry) const;

    // Room for this much text and this many entries, so that a file of known size is read
    // without outgrowing the buffers (room never used is never touched).
    void reserve(qsizetype textBytes, qsizetype entries);
    // False, with nothing added, past 4 GiB of text.
    [[nodiscard]] bool append(QByteArrayView category, QByteArrayView account, QByteArrayView password,
                              QByteArrayView note);
    void clear();  // wipes

private:
    static constexpr size_t kFields = 4;
    Text text_;
    std::vector<quint32> starts_;  // kFields an entry; a field ends where the next one starts
};

struct CsvReadResult {
    enum class Problem {
        None,
        Empty,          // no header row at all
        Undecodable,    // neither UTF-8, UTF-16 with a byte-order mark nor GB18030
        BadQuoting,     // line says where
        UnknownHeader,  // the header row names none of the formats
        TooLarge,       // more bytes than CsvLimits::fileBytes
        TooManyRows,    // more rows after the header than CsvLimits::rows
        FieldTooLong,   // a field longer than CsvLimits::fieldBytes; line says where its row begins
    };
    Problem problem = Problem::None;
    int line = 0;  // BadQuoting, FieldTooLong: the line (from 1) where the fault is
    CsvFormat format = CsvFormat::Unknown;
    CsvEntries entries;                // in file order
    int withoutAccountOrPassword = 0;  // rows skipped: neither an account nor a password
    int notLogins = 0;                 // rows skipped: a Bitwarden item that is not a login
};

// Reads a whole file. On any problem, entries is empty: nothing of a faulty file is imported.
CsvReadResult readPasswordCsv(const QByteArray& file, const CsvLimits& limits = {});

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
