#include "handlers/CsvFile.h"

#include "crypto/Secrets.h"
#include "store/CategoryLayout.h"

#include <QHash>
#include <QStringList>
#include <QStringDecoder>
#include <csv.h>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace norvik {

namespace {

// libcsv grows its field buffer by this much at a time; large enough that a field of a few
// hundred kilobytes (a very long password) takes a handful of steps, not thousands.
constexpr size_t kParserBlock = 64 * 1024;
// The writer's own buffer.
constexpr qsizetype kWriteBuffer = 256 * 1024;
// Longer group names are cut: the name also becomes a file name, which the file system limits.
constexpr qsizetype kMaxCategoryChars = 64;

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

void wipeString(QString& string) {
    if (!string.isEmpty() && string.isDetached())
        wipeBytes(string.data(), static_cast<size_t>(string.size()) * sizeof(QChar));
    string.clear();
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

// UTF-8 with or without a byte-order mark, UTF-16 with one, otherwise GB18030.
bool decodeFile(const QByteArray& file, QString& text) {
    const auto stateless = QStringConverter::Flag::Stateless;
    const QByteArrayView bytes(file);
    if (startsWith(file, "\xEF\xBB\xBF", 3))
        return decodeAs(QStringDecoder(QStringConverter::Utf8, stateless), bytes.sliced(3), text);
    for (const bool little : {true, false}) {
        if (startsWith(file, little ? "\xFF\xFE" : "\xFE\xFF", 2)) {
            if (bytes.size() % 2 != 0)
                return false;
            return decodeAs(QStringDecoder(little ? QStringConverter::Utf16LE : QStringConverter::Utf16BE, stateless),
                            bytes.sliced(2), text);
        }
    }
    if (decodeAs(QStringDecoder(QStringConverter::Utf8, stateless), bytes, text))
        return true;
    return decodeAs(QStringDecoder("GB18030", stateless), bytes, text);
}

QString u(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// The columns that make each format, lower case, as its header row names them.
struct FormatColumns {
    CsvFormat format;
    QStringList required;
};

const QList<FormatColumns>& knownFormats() {
    // Most specific first: a browser file also has the columns Firefox needs.
    static const QList<FormatColumns> formats{
        {CsvFormat::Norvik, {u("分类"), u("账号"), u("密码"), u("备注")}},
        {CsvFormat::KeePassXC, {u("group"), u("title"), u("username"), u("password"), u("url"), u("notes")}},
        {CsvFormat::Bitwarden,
         {u("folder"), u("name"), u("notes"), u("login_uri"), u("login_username"), u("login_password")}},
        // Chrome and Edge; their older exports have no "note" column, so it is not required.
        {CsvFormat::Browser, {u("name"), u("url"), u("username"), u("password")}},
        {CsvFormat::Firefox, {u("url"), u("username"), u("password")}},
    };
    return formats;
}

// Reads rows as libcsv reports them: the first row is the header, every later row becomes an
// entry or a count of skipped rows.
class Reader {
public:
    explicit Reader(CsvReadResult& result) : result_(result) {}

    static void onField(void* data, size_t size, void* self) {
        static_cast<Reader*>(self)->row_.append(QByteArray(static_cast<const char*>(data), static_cast<qsizetype>(size)));
    }
    static void onRowEnd(int, void* self) {
        auto* reader = static_cast<Reader*>(self);
        reader->endRow();
        reader->rowStartLine = 0;
    }

    bool sawHeader() const { return sawHeader_; }
    bool stopped() const { return result_.problem != CsvReadResult::Problem::None; }
    ~Reader() { wipeRow(); }

    int rowStartLine = 0;  // the line the row being read began on; 0 between rows

private:
    void wipeRow() {
        for (QByteArray& field : row_)
            wipeText(field);
        row_.clear();
    }

    void endRow() {
        if (!stopped()) {
            if (!sawHeader_)
                readHeader();
            else
                readEntry();
        }
        wipeRow();
    }

    void readHeader() {
        sawHeader_ = true;
        for (qsizetype i = 0; i < row_.size(); ++i) {
            const QString name = QString::fromUtf8(row_[i]).trimmed().toLower();
            if (!columns_.contains(name))
                columns_.insert(name, static_cast<int>(i));
        }
        for (const FormatColumns& known : knownFormats()) {
            bool all = true;
            for (const QString& name : known.required)
                all = all && columns_.contains(name);
            if (all) {
                result_.format = known.format;
                return;
            }
        }
        result_.problem = CsvReadResult::Problem::UnknownHeader;
    }

    // The field of the current row in the named column, as a text; "" when the file has no
    // such column or the row ends before it.
    Text field(const char* column) {
        const int index = columns_.value(u(column), -1);
        if (index < 0 || index >= row_.size())
            return Text();
        QString unicode = QString::fromUtf8(row_[index]);
        Text text = fromQString(unicode);
        wipeString(unicode);
        return text;
    }

    // A group or folder path's last part: "Root/Bank" is "Bank".
    static Text lastPart(const Text& group) {
        const QList<Text> parts = group.split('/');
        for (qsizetype i = parts.size() - 1; i >= 0; --i) {
            const Text part = parts[i].trimmed();
            if (!part.isEmpty())
                return part;
        }
        return Text();
    }

    // Line breaks as the note box writes them: CR LF.
    static void normaliseLineBreaks(Text& text) {
        if (!text.contains('\r') && !text.contains('\n'))
            return;
        Text lines;
        lines.reserve(text.size() + 16);
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '\r' || c == '\n') {
                lines += "\r\n";
                if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                    ++i;
            } else {
                lines += c;
            }
        }
        wipeText(text);
        text = std::move(lines);
    }

    // The note of a foreign entry: the title and the address first (the list shows a note's
    // first line, and there the title tells entries apart), then the notes.
    static Text composeNote(Text notes, Text title, Text address) {
        static const Text titleLabel = "标题："_t;
        static const Text addressLabel = "网址："_t;
        Text note;
        auto addLine = [&note](const Text& line) {
            if (!note.isEmpty())
                note += "\r\n";
            note += line;
        };
        normaliseLineBreaks(title);
        normaliseLineBreaks(address);
        normaliseLineBreaks(notes);
        if (!title.isEmpty())
            addLine(titleLabel + title);
        if (!address.isEmpty())
            addLine(addressLabel + address);
        if (!notes.isEmpty())
            addLine(notes);
        wipeText(title);
        wipeText(address);
        wipeText(notes);
        return note;
    }

    void readEntry() {
        CsvEntry entry;
        switch (result_.format) {
        case CsvFormat::Norvik:
            // Norvik's own file comes back exactly as it was written.
            entry = {field("分类"), field("账号"), field("密码"), field("备注")};
            break;
        case CsvFormat::KeePassXC:
            entry = {lastPart(field("group")), field("username"), field("password"),
                     composeNote(field("notes"), field("title"), field("url"))};
            break;
        case CsvFormat::Bitwarden: {
            const Text type = field("type").trimmed().toLower();
            if (!type.isEmpty() && type != "login") {
                ++result_.notLogins;
                return;
            }
            entry = {lastPart(field("folder")), field("login_username"), field("login_password"),
                     composeNote(field("notes"), field("name"), field("login_uri"))};
            break;
        }
        case CsvFormat::Browser:
            entry = {Text(), field("username"), field("password"),
                     composeNote(field("note"), field("name"), field("url"))};
            break;
        case CsvFormat::Firefox:
            entry = {Text(), field("username"), field("password"), composeNote(Text(), Text(), field("url"))};
            break;
        case CsvFormat::Unknown:
            return;
        }
        if (entry.account.isEmpty() && entry.password.isEmpty()) {
            ++result_.withoutAccountOrPassword;
            wipeText(entry.note);
            return;
        }
        if (result_.format == CsvFormat::Norvik)
            entry.category = lastPart(entry.category);
        result_.entries.append(std::move(entry));
    }

    CsvReadResult& result_;
    QList<QByteArray> row_;
    QHash<QString, int> columns_;
    bool sawHeader_ = false;
};

void wipeEntries(QList<CsvEntry>& entries) {
    for (CsvEntry& entry : entries) {
        wipeText(entry.category);
        wipeText(entry.account);
        wipeText(entry.password);
        wipeText(entry.note);
    }
    entries.clear();
}

// Parses utf8 row by row into result, fed one line at a time so that a fault has a line number.
void parse(const QByteArray& utf8, CsvReadResult& result) {
    csv_parser parser{};
    if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI) != 0) {
        result.problem = CsvReadResult::Problem::BadQuoting;
        result.line = 1;
        return;
    }
    parser.malloc_func = wipingMalloc;
    csv_set_realloc_func(&parser, wipingRealloc);
    csv_set_free_func(&parser, wipingFree);
    csv_set_blk_size(&parser, kParserBlock);
    // Blanks around fields are part of them (RFC 4180): a password may begin or end with one.
    csv_set_space_func(&parser, [](unsigned char) { return 0; });

    Reader reader(result);
    int line = 0;
    qsizetype pos = 0;
    bool faulty = false;
    while (pos < utf8.size() && !reader.stopped()) {
        const qsizetype newline = utf8.indexOf('\n', pos);
        const qsizetype end = newline < 0 ? utf8.size() : newline + 1;
        ++line;
        // Blank lines hold no row: a row begins on the first line with something on it.
        const bool blank = end - pos <= 2 && utf8.mid(pos, end - pos).trimmed().isEmpty();
        if (reader.rowStartLine == 0 && !blank)
            reader.rowStartLine = line;
        const auto length = static_cast<size_t>(end - pos);
        if (csv_parse(&parser, utf8.constData() + pos, length, Reader::onField, Reader::onRowEnd, &reader) != length) {
            faulty = true;
            break;
        }
        pos = end;
    }
    if (!faulty && !reader.stopped() && csv_fini(&parser, Reader::onField, Reader::onRowEnd, &reader) != 0) {
        // A quoted field still open at the end: it began on the line its row began on.
        faulty = true;
        line = reader.rowStartLine > 0 ? reader.rowStartLine : line;
    }
    csv_free(&parser);
    if (faulty) {
        result.problem = CsvReadResult::Problem::BadQuoting;
        result.line = line;
    } else if (!reader.stopped() && !reader.sawHeader()) {
        result.problem = CsvReadResult::Problem::Empty;
    }
}

}  // namespace

CsvReadResult::~CsvReadResult() {
    wipeEntries(entries);
}

CsvReadResult readPasswordCsv(const QByteArray& file) {
    CsvReadResult result;
    QString text;
    if (!decodeFile(file, text)) {
        result.problem = CsvReadResult::Problem::Undecodable;
        return result;
    }
    if (text.trimmed().isEmpty()) {
        wipeString(text);
        result.problem = CsvReadResult::Problem::Empty;
        return result;
    }
    QByteArray utf8 = text.toUtf8();
    wipeString(text);
    parse(utf8, result);
    wipeText(utf8);
    if (result.problem != CsvReadResult::Problem::None) {
        wipeEntries(result.entries);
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

Text categoryNameFor(const Text& group) {
    static const Text fallback = "导入"_t;
    const QString name = toQString(group).trimmed();
    if (name.isEmpty())
        return fallback;
    // Each character judged by the category rule itself: alone (may it begin a name?) and after
    // "_" (may it follow?).
    const Text underscore = "_";
    QString made;
    for (const char32_t c : name.toUcs4()) {
        if (made.size() >= kMaxCategoryChars)
            break;
        const QString character = QString::fromUcs4(&c, 1);
        const Text bytes = fromQString(character);
        const bool mayFollow = isValidCategoryName(underscore + bytes);
        if (made.isEmpty() && !isValidCategoryName(bytes)) {
            // A digit may follow but not begin: keep it behind a "_".
            made += QLatin1Char('_');
            if (mayFollow)
                made += character;
        } else {
            made += mayFollow ? character : QString(QLatin1Char('_'));
        }
    }
    const Text result = fromQString(made);
    return isValidCategoryName(result) ? result : fallback;
}

CsvWriter::CsvWriter(QIODevice* device)
    : device_(device), buffer_(kWriteBuffer, '\0') {
    append("\xEF\xBB\xBF", 3);
    addRow("分类"_t, "账号"_t, "密码"_t, "备注"_t);
    rows_ = 0;
}

CsvWriter::~CsvWriter() {
    flush();
    wipeBytes(buffer_.data(), static_cast<size_t>(buffer_.size()));
}

void CsvWriter::addRow(const Text& category, const Text& account, const Text& password, const Text& note) {
    addField(category, false);
    addField(account, false);
    addField(password, false);
    addField(note, true);
    ++rows_;
}

void CsvWriter::addField(const Text& text, bool last) {
    QString unicode = toQString(text);
    QByteArray utf8 = unicode.toUtf8();
    wipeString(unicode);
    // Quoted, every quote doubled: at most twice the bytes and the two quotes.
    const qsizetype needed = 2 * utf8.size() + 2;
    if (needed > buffer_.size() - used_)
        flush();
    if (needed <= buffer_.size() - used_) {
        used_ += static_cast<qsizetype>(csv_write(buffer_.data() + used_, static_cast<size_t>(buffer_.size() - used_),
                                                  utf8.constData(), static_cast<size_t>(utf8.size())));
    } else {
        // Larger than the whole buffer: quoted in a block of its own, written at once.
        QByteArray block(needed, '\0');
        const auto written =
            csv_write(block.data(), static_cast<size_t>(needed), utf8.constData(), static_cast<size_t>(utf8.size()));
        ok_ = ok_ && device_->write(block.constData(), static_cast<qint64>(written)) == static_cast<qint64>(written);
        wipeText(block);
    }
    wipeText(utf8);
    append(last ? "\r\n" : ",", last ? 2 : 1);
}

void CsvWriter::append(const char* bytes, qsizetype size) {
    if (size > buffer_.size() - used_)
        flush();
    std::memcpy(buffer_.data() + used_, bytes, static_cast<size_t>(size));
    used_ += size;
}

bool CsvWriter::flush() {
    if (used_ > 0) {
        ok_ = ok_ && device_->write(buffer_.constData(), used_) == used_;
        wipeBytes(buffer_.data(), static_cast<size_t>(used_));
        used_ = 0;
    }
    return ok_;
}

}  // namespace norvik
