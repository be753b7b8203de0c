#include "transfer/CsvFile.h"

#include "crypto/Secrets.h"
#include "transfer/CsvText.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <csv.h>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

namespace norvik {

namespace {

using csv::addressLabel;
using csv::appendNoteLine;
using csv::appendWiping;
using csv::titleLabel;
using csv::wipeString;

// libcsv's field buffer grows by its block size; before each piece of input the block is set to
// the buffer's size, so the buffer doubles and a long field takes a few steps, not thousands.
constexpr size_t kParserBlock = 64 * 1024;
// A line goes to libcsv in pieces of at most this much, so that a field over the limit is seen
// within a piece of it, not after the whole line.
constexpr qsizetype kFeedPiece = 64 * 1024;
// A header field longer than this is none of the known column names, blanks around them included.
constexpr qsizetype kMaxColumnNameBytes = 64;

// libcsv keeps each field in a buffer it grows and frees through these: every block it lets go
// is wiped first, so no fragment of a password stays behind in freed memory. Each block starts
// with its size.
constexpr size_t kBlockHeader = alignof(std::max_align_t);

void wipingFree(void* data) {
    if (!data)
        return;
    unsigned char* block = static_cast<unsigned char*>(data) - kBlockHeader;
    size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    wipeBytes(block, size + kBlockHeader);
    std::free(block);
}

void* wipingRealloc(void* old, size_t size) {
    auto* block = static_cast<unsigned char*>(std::malloc(size + kBlockHeader));
    if (!block)
        return nullptr;  // as realloc: the old block stays valid
    std::memcpy(block, &size, sizeof size);
    unsigned char* data = block + kBlockHeader;
    if (old) {
        size_t oldSize = 0;
        std::memcpy(&oldSize, static_cast<unsigned char*>(old) - kBlockHeader, sizeof oldSize);
        std::memcpy(data, old, std::min(oldSize, size));
        wipingFree(old);
    }
    return data;
}

void* wipingMalloc(size_t size) {
    return wipingRealloc(nullptr, size);
}

bool isAscii(QByteArrayView bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// UTF-8 as text in the code page, appended to out; ASCII is the same in both and goes as it is.
void appendText(Text& out, QByteArrayView utf8) {
    if (isAscii(utf8)) {
        appendWiping(out, utf8);
        return;
    }
    QString unicode = QString::fromUtf8(utf8);
    Text text = fromQString(unicode);
    wipeString(unicode);
    appendWiping(out, text);
    wipeText(text);
}

bool startsWith(const QByteArray& bytes, const char* prefix, qsizetype size) {
    return bytes.size() >= size && std::memcmp(bytes.constData(), prefix, static_cast<size_t>(size)) == 0;
}

// The whole text, or false when the bytes are not valid in the encoding. A NUL character is no
// part of any text (UTF-16 without its byte-order mark reads as UTF-8 full of them).
bool decodeAs(QStringDecoder decoder, QByteArrayView bytes, QString& text) {
    text = decoder.decode(bytes);
    if (!decoder.hasError() && !text.contains(QChar(u'\0')))
        return true;
    wipeString(text);
    return false;
}

bool isUtf8Text(QByteArrayView bytes) {
    return bytes.isValidUtf8() && !bytes.contains('\0');
}

// The file as UTF-8: UTF-8 with or without a byte-order mark is read where it is; UTF-16 with a
// byte-order mark, otherwise GB18030, is converted into converted.
bool decodeFile(const QByteArray& file, QByteArrayView& utf8, Text& converted) {
    const auto stateless = QStringConverter::Flag::Stateless;
    const QByteArrayView bytes(file);
    if (startsWith(file, "\xEF\xBB\xBF", 3)) {
        utf8 = bytes.sliced(3);
        return isUtf8Text(utf8);
    }
    QString text;
    bool decoded = false;
    if (startsWith(file, "\xFF\xFE", 2) || startsWith(file, "\xFE\xFF", 2)) {
        const bool little = file.at(0) == '\xFF';
        decoded = bytes.size() % 2 == 0 &&
                  decodeAs(QStringDecoder(little ? QStringConverter::Utf16LE : QStringConverter::Utf16BE, stateless),
                           bytes.sliced(2), text);
    } else if (isUtf8Text(bytes)) {
        utf8 = bytes;
        return true;
    } else {
        decoded = decodeAs(QStringDecoder("GB18030", stateless), bytes, text);
    }
    if (!decoded)
        return false;
    converted = text.toUtf8();
    wipeString(text);
    utf8 = converted;
    return true;
}

// True when the text holds nothing but white space.
bool isBlankText(QByteArrayView utf8) {
    for (qsizetype i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const qsizetype length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        const QString character = QString::fromUtf8(utf8.sliced(i, std::min(length, utf8.size() - i)));
        if (character.size() != 1 || !character.at(0).isSpace())
            return false;
        i += length;
    }
    return true;
}

QString u(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// The parts of an entry a row is read into.
enum Part { CategoryPart, AccountPart, PasswordPart, NotesPart, TitlePart, UrlPart, TypePart, kParts };

// The columns that make each format, lower case, as its header row names them, and the column
// each part is read from ("" for none).
struct FormatColumns {
    CsvFormat format;
    QStringList required;
    std::array<const char*, kParts> parts;
};

const QList<FormatColumns>& knownFormats() {
    // Most specific first: a browser file also has the columns Firefox needs.
    static const QList<FormatColumns> formats{
        {CsvFormat::Norvik, {u("分类"), u("账号"), u("密码"), u("备注")}, {"分类", "账号", "密码", "备注", "", "", ""}},
        {CsvFormat::KeePassXC,
         {u("group"), u("title"), u("username"), u("password"), u("url"), u("notes")},
         {"group", "username", "password", "notes", "title", "url", ""}},
        {CsvFormat::Bitwarden,
         {u("folder"), u("name"), u("notes"), u("login_uri"), u("login_username"), u("login_password")},
         {"folder", "login_username", "login_password", "notes", "name", "login_uri", "type"}},
        // Chrome and Edge; their older exports have no "note" column, so it is not required.
        {CsvFormat::Browser,
         {u("name"), u("url"), u("username"), u("password")},
         {"", "username", "password", "note", "name", "url", ""}},
        {CsvFormat::Firefox, {u("url"), u("username"), u("password")}, {"", "username", "password", "", "", "url", ""}},
    };
    return formats;
}

// Every column name some format reads; the header's other columns are passed over.
const QSet<QString>& knownColumnNames() {
    static const QSet<QString> names = [] {
        QSet<QString> all;
        for (const FormatColumns& known : knownFormats()) {
            for (const QString& name : known.required)
                all.insert(name);
            for (const char* name : known.parts)
                if (*name)
                    all.insert(u(name));
        }
        return all;
    }();
    return names;
}

// A group or folder path's last part: "Root/Bank" is "Bank".
QByteArrayView lastPart(QByteArrayView group) {
    qsizetype end = group.size();
    while (end > 0) {
        const qsizetype slash = group.first(end).lastIndexOf('/');
        const QByteArrayView part = group.sliced(slash + 1, end - slash - 1).trimmed();
        if (!part.isEmpty())
            return part;
        end = std::max<qsizetype>(slash, 0);
    }
    return {};
}

// Reads rows as libcsv reports them: the first row is the header, every later row becomes an
// entry or a count of skipped rows. Of a row only the fields of the format's columns are kept,
// in one buffer reused from row to row.
class Reader {
public:
    Reader(CsvReadResult& result, const CsvLimits& limits, QByteArrayView utf8)
        : result_(result),
          limits_(limits),
          fileBytes_(utf8.size()),
          // No more entries than lines after the header, nor than the limit allows.
          mostRows_(std::min(utf8.count('\n') + 1, limits.rows)) {
        columnOf_.fill(-1);
        clearParts();
    }
    ~Reader() {
        wipeText(row_);
        wipeEntry();
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    static void onField(void* data, size_t size, void* self) {
        static_cast<Reader*>(self)->readField(
            QByteArrayView(static_cast<const char*>(data), static_cast<qsizetype>(size)));
    }
    static void onRowEnd(int, void* self) {
        auto* reader = static_cast<Reader*>(self);
        reader->endRow();
        reader->rowStartLine = 0;
    }

    bool sawHeader() const { return sawHeader_; }
    bool stopped() const { return result_.problem != CsvReadResult::Problem::None; }

    // A field over the limit refuses the file; the line named is the one its row begins on.
    void refuseLongField(int line) {
        result_.problem = CsvReadResult::Problem::FieldTooLong;
        result_.line = rowStartLine > 0 ? rowStartLine : line;
    }

    int rowStartLine = 0;  // the line the row being read began on; 0 between rows
    int line = 0;          // the line being fed

private:
    void readField(QByteArrayView bytes) {
        const qsizetype index = fieldIndex_++;
        if (stopped())
            return;
        if (bytes.size() > limits_.fieldBytes) {
            refuseLongField(line);
            return;
        }
        if (!sawHeader_) {
            readColumnName(index, bytes);
            return;
        }
        qsizetype offset = -1;
        for (int part = 0; part < kParts; ++part) {
            if (columnOf_[part] != index)
                continue;
            if (offset < 0) {
                offset = row_.size();
                appendWiping(row_, bytes);
            }
            parts_[part] = {offset, bytes.size()};
        }
    }

    void readColumnName(qsizetype index, QByteArrayView bytes) {
        if (bytes.size() > kMaxColumnNameBytes)
            return;
        const QString name = QString::fromUtf8(bytes).trimmed().toLower();
        if (knownColumnNames().contains(name) && !header_.contains(name))
            header_.insert(name, index);
    }

    void endRow() {
        if (!stopped()) {
            if (!sawHeader_)
                readHeader();
            else if (++rows_ > limits_.rows)
                result_.problem = CsvReadResult::Problem::TooManyRows;
            else
                readEntry();
        }
        wipeText(row_);
        clearParts();
        fieldIndex_ = 0;
    }

    void clearParts() { parts_.fill({-1, 0}); }

    void readHeader() {
        sawHeader_ = true;
        for (const FormatColumns& known : knownFormats()) {
            bool all = true;
            for (const QString& name : known.required)
                all = all && header_.contains(name);
            if (!all)
                continue;
            result_.format = known.format;
            for (int part = 0; part < kParts; ++part)
                columnOf_[part] = *known.parts[part] ? header_.value(u(known.parts[part]), -1) : -1;
            return;
        }
        result_.problem = CsvReadResult::Problem::UnknownHeader;
    }

    // The field of the current row in a part's column; empty when the file has no such column or
    // the row ends before it.
    QByteArrayView part(Part which) const {
        const auto [offset, size] = parts_[which];
        return offset < 0 ? QByteArrayView() : QByteArrayView(row_).sliced(offset, size);
    }

    // The note of a foreign entry: the title and the address first (the list shows a note's
    // first line, and there the title tells entries apart), then the notes.
    void composeNote() {
        static const Text title = titleLabel();
        static const Text address = addressLabel();
        const auto addLine = [this](const Text& label, QByteArrayView utf8) {
            appendText(line_, utf8);
            appendNoteLine(note_, label, line_);
            wipeText(line_);
        };
        addLine(title, part(TitlePart));
        addLine(address, part(UrlPart));
        addLine(Text(), part(NotesPart));
    }

    void readEntry() {
        if (result_.format == CsvFormat::Bitwarden) {
            const QByteArrayView type = part(TypePart).trimmed();
            if (!type.isEmpty() && (type.size() != 5 || qstrnicmp(type.data(), "login", 5) != 0)) {
                ++result_.notLogins;
                return;
            }
        }
        const QByteArrayView account = part(AccountPart), password = part(PasswordPart);
        if (account.isEmpty() && password.isEmpty()) {
            ++result_.withoutAccountOrPassword;
            return;
        }
        appendText(category_, lastPart(part(CategoryPart)));
        appendText(account_, account);
        appendText(password_, password);
        if (result_.format == CsvFormat::Norvik)
            appendText(note_, part(NotesPart));  // Norvik's own file comes back exactly as written
        else
            composeNote();
        // The text of the entries is about the file's size: labels and CR LF add to it, fields of
        // columns no one reads take from it.
        if (result_.entries.isEmpty())
            result_.entries.reserve(fileBytes_ + fileBytes_ / 2, mostRows_);
        if (!result_.entries.append(category_, account_, password_, note_))
            result_.problem = CsvReadResult::Problem::TooLarge;
        wipeEntry();
    }

    void wipeEntry() {
        wipeText(category_);
        wipeText(account_);
        wipeText(password_);
        wipeText(note_);
    }

    CsvReadResult& result_;
    const CsvLimits& limits_;
    const qsizetype fileBytes_;
    const qsizetype mostRows_;
    QHash<QString, qsizetype> header_;                             // known column name -> its first column
    std::array<qsizetype, kParts> columnOf_{};                     // each part's column, -1 for none
    Text row_;                                                     // the kept fields of the current row
    std::array<std::pair<qsizetype, qsizetype>, kParts> parts_{};  // offset and size in row_
    qsizetype fieldIndex_ = 0;
    qsizetype rows_ = 0;
    bool sawHeader_ = false;
    // The entry being made, reused from row to row.
    Text category_, account_, password_, note_;
    Text line_;  // one line of the note, converted
};

// A line with nothing on it holds no row.
bool isBlankLine(QByteArrayView line) {
    return line.size() <= 2 && line.trimmed().isEmpty();
}

// Parses utf8 row by row into result, fed one line at a time so that a fault has a line number.
void parse(QByteArrayView utf8, const CsvLimits& limits, CsvReadResult& result) {
    csv_parser parser{};
    if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI) != 0) {
        result.problem = CsvReadResult::Problem::BadQuoting;
        result.line = 1;
        return;
    }
    parser.malloc_func = wipingMalloc;
    csv_set_realloc_func(&parser, wipingRealloc);
    csv_set_free_func(&parser, wipingFree);
    // Blanks around fields are part of them (RFC 4180): a password may begin or end with one.
    csv_set_space_func(&parser, [](unsigned char) { return 0; });

    Reader reader(result, limits, utf8);
    qsizetype pos = 0;
    bool faulty = false;
    while (pos < utf8.size() && !faulty && !reader.stopped()) {
        const qsizetype newline = utf8.indexOf('\n', pos);
        const qsizetype end = newline < 0 ? utf8.size() : newline + 1;
        ++reader.line;
        // Blank lines hold no row: a row begins on the first line with something on it.
        if (reader.rowStartLine == 0 && !isBlankLine(utf8.sliced(pos, end - pos)))
            reader.rowStartLine = reader.line;
        for (qsizetype from = pos; from < end && !faulty && !reader.stopped();) {
            // The field still open has grown past the limit: refused before libcsv grows it further.
            if (parser.entry_pos > static_cast<size_t>(limits.fieldBytes)) {
                reader.refuseLongField(reader.line);
                break;
            }
            csv_set_blk_size(&parser, std::max(kParserBlock, parser.entry_size));
            const auto length = static_cast<size_t>(std::min(kFeedPiece, end - from));
            faulty =
                csv_parse(&parser, utf8.data() + from, length, Reader::onField, Reader::onRowEnd, &reader) != length;
            from += static_cast<qsizetype>(length);
        }
        pos = end;
    }
    int line = reader.line;
    if (!faulty && !reader.stopped() && csv_fini(&parser, Reader::onField, Reader::onRowEnd, &reader) != 0) {
        // A quoted field still open at the end: it began on the line its row began on.
        faulty = true;
        line = reader.rowStartLine > 0 ? reader.rowStartLine : line;
    }
    csv_free(&parser);
    if (faulty && !reader.stopped()) {
        result.problem = CsvReadResult::Problem::BadQuoting;
        result.line = line;
    } else if (!reader.stopped() && !reader.sawHeader()) {
        result.problem = CsvReadResult::Problem::Empty;
    }
}

}  // namespace

CsvReadResult readPasswordCsv(const QByteArray& file, const CsvLimits& limits) {
    CsvReadResult result;
    if (file.size() > limits.fileBytes) {
        result.problem = CsvReadResult::Problem::TooLarge;
        return result;
    }
    QByteArrayView utf8;
    Text converted;
    if (!decodeFile(file, utf8, converted)) {
        result.problem = CsvReadResult::Problem::Undecodable;
        return result;
    }
    if (isBlankText(utf8)) {
        wipeText(converted);
        result.problem = CsvReadResult::Problem::Empty;
        return result;
    }
    parse(utf8, limits, result);
    wipeText(converted);
    if (result.problem != CsvReadResult::Problem::None) {
        result.entries.clear();
        result.withoutAccountOrPassword = 0;
        result.notLogins = 0;
    }
    return result;
}

Text understoodColumns() {
    return "KeePassXC：Group, Title, Username, Password, URL, Notes\n"
           "Bitwarden：folder, name, notes, login_uri, login_username, login_password\n"
           "Chrome、Edge：name, url, username, password, note\n"
           "Firefox：url, username, password\n"
           "Norvik：分类, 账号, 密码, 备注"_t;
}

}  // namespace norvik
