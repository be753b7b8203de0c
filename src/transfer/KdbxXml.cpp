// The XML inside a KDBX file: read into the model and written from it. Protected values take
// their bytes from the inner stream strictly in document order, so every protected value is
// decrypted, also those of history and of the parts the model does not keep.
#include "transfer/KdbxFormat.h"

#include <QBuffer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace norvik::kdbx::detail {

namespace {

// Seconds from 0001-01-01 to 1970-01-01, both UTC.
constexpr qint64 kEpochOffset = 62135596800;

// Accepts two encodings. Text containing a dash or colon is read as ISO 8601 and converted to UTC.
// Anything else is taken as base64 of an 8-byte little-endian count of seconds since 0001-01-01
// UTC. Empty, undecodable or out-of-range input gives an invalid QDateTime rather than a failure,
// so one bad timestamp never ends the parse. Example: a count of 62135596800 becomes 0 seconds
// since 1970, that is 1970-01-01T00:00:00Z.
QDateTime parseTime(const QString& raw) {
    const QString text = raw.trimmed();
    if (text.isEmpty())
        return {};
    if (text.contains(u'-') || text.contains(u':')) {
        QDateTime time = QDateTime::fromString(text, Qt::ISODate);
        if (time.isValid())
            time = time.toUTC();
        return time;
    }
    const QByteArray bytes = QByteArray::fromBase64(text.toLatin1());
    // Only a decoded length of exactly 8 is accepted, so the u64 read below always has its bytes.
    if (bytes.size() != 8)
        return {};
    ByteReader reader(bytes);
    const auto seconds = static_cast<qint64>(reader.u64());
    // Years 1 to 9999 only: the format's range, and no overflow below.
    if (seconds < 0 || seconds > 315537897599)
        return {};
    return QDateTime::fromSecsSinceEpoch(seconds - kEpochOffset, Qt::UTC);
}

// The inverse of parseTime's binary branch: seconds since 0001-01-01 are written as 8
// little-endian bytes in base64. An invalid time is written as the current moment, and a count
// below zero is clamped to 0.
QString timeText(const QDateTime& time) {
    const QDateTime when = time.isValid() ? time : QDateTime::currentDateTimeUtc();
    const qint64 seconds = when.toSecsSinceEpoch() + kEpochOffset;
    return QString::fromLatin1(u64Bytes(static_cast<std::uint64_t>(qMax<qint64>(0, seconds))).toBase64());
}

// The comparison ignores case, so "true" and "TRUE" also count, but it does not trim; callers trim
// element text where it may carry spaces.
bool isTrue(QStringView value) {
    return value.compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0;
}

// Overwrites the characters with spaces before clearing, so the buffer that held a secret is
// overwritten rather than only released.
void wipeString(QString& text) {
    text.fill(QChar(u' '));
    text.clear();
}

// A single-use pull parser that run() drives once. Every token passes through step(), which keeps
// depth_ and records only the first failure in failure_. The navigation helpers return false once
// failed() is true, so an error unwinds every loop without exceptions. The inner cipher belongs to
// the caller, and its keystream advances with each protected value decrypted here.
class Parser {
public:
    Parser(const QByteArray& xml, foreign::StreamCipher& inner, const Limits& limits) : inner_(inner), limits_(limits) {
        // Through a device the reader decodes a few kilobytes at a time; given the bytes, it
        // would decode them all into one string twice their size first.
        buffer_.setData(xml);
        buffer_.open(QIODevice::ReadOnly);
        xml_.setDevice(&buffer_);
    }

    // Resets the database and requires KeePassFile as the document element. From Meta it reads
    // only the header hash and the recycle-bin settings, and from Root only the first Group. Every
    // other element goes to skip(), so its protected values still consume keystream.
    Outcome run(const QByteArray& headerHash, Database& database) {
        database = Database();
        if (!enterRoot())
            return finish();
        QByteArray recycleUuid;
        bool recycleEnabled = true;
        QByteArray fileHeaderHash;
        bool sawGroup = false;
        // KeePassFile is at depth 1, so this walks its direct children.
        while (nextChild(1)) {
            if (name() == u"Meta") {
                while (nextChild(2)) {
                    if (name() == u"HeaderHash")
                        fileHeaderHash = QByteArray::fromBase64(text().trimmed().toLatin1());
                    else if (name() == u"RecycleBinEnabled")
                        recycleEnabled = isTrue(text().trimmed());
                    else if (name() == u"RecycleBinUUID")
                        recycleUuid = QByteArray::fromBase64(text().trimmed().toLatin1());
                    else
                        skip();
                }
            } else if (name() == u"Root") {
                while (nextChild(2)) {
                    // A second Group under Root is skipped like any unknown element, not merged.
                    if (name() == u"Group" && !sawGroup) {
                        sawGroup = true;
                        group(database.root);
                    } else {
                        skip();
                    }
                }
            } else {
                skip();
            }
        }
        // Nothing but comments and blanks may follow the document element.
        while (!failed() && !xml_.atEnd())
            step();
        if (failed())
            return finish();
        // A well-formed file without a Root/Group is refused as damaged rather than read as an
        // empty database.
        if (!sawGroup)
            return Outcome::failure(Outcome::Kind::Damaged, texts::badXml());
        // The hash is compared only when both the caller's and the file's are present; if either
        // is empty the check is skipped. On a mismatch, the database parsed so far is wiped before
        // failing.
        if (!headerHash.isEmpty() && !fileHeaderHash.isEmpty() && !foreign::sameBytes(headerHash, fileHeaderHash)) {
            wipe(database);
            return Outcome::failure(Outcome::Kind::Damaged, texts::damagedHeader());
        }
        // A group is marked only when the bin is enabled and its UUID is 16 bytes other than the
        // sixteen zero bytes the writer emits when there is no bin.
        if (recycleEnabled && recycleUuid.size() == 16 && recycleUuid != QByteArray(16, '\0'))
            markRecycleBin(database.root, recycleUuid);
        return Outcome::success();
    }

private:
    bool failed() const { return !failure_.isEmpty(); }
    // Keeping only the first message stops a later generic badXml from hiding a specific one, such
    // as the depth limit.
    void fail(const Text& message) {
        if (failure_.isEmpty())
            failure_ = message;
    }
    // Falls back to badXml when the parse stopped without a recorded message.
    Outcome finish() {
        return Outcome::failure(Outcome::Kind::Damaged, failure_.isEmpty() ? texts::badXml() : failure_);
    }
    QStringView name() const { return xml_.name(); }

    // One token; keeps the depth and refuses DTDs, errors and excessive nesting.
    QXmlStreamReader::TokenType step() {
        const auto token = xml_.readNext();
        switch (token) {
        // A DTD or an entity reference ends the parse; neither is expanded or passed over.
        case QXmlStreamReader::DTD: fail(texts::dtd()); break;
        case QXmlStreamReader::Invalid: fail(texts::badXml()); break;
        case QXmlStreamReader::EntityReference: fail(texts::badXml()); break;
        case QXmlStreamReader::StartElement:
            // depth_ counts open elements, with KeePassFile at 1. It is raised before the check so
            // that EndElement still balances it. With xmlDepth 3, the fourth nested start tag
            // fails.
            if (++depth_ > limits_.xmlDepth)
                fail(texts::xmlDepth(limits_.xmlDepth));
            break;
        case QXmlStreamReader::EndElement: --depth_; break;
        default: break;
        }
        return token;
    }

    // Skips the prolog to the first start element, which must be KeePassFile; reaching the end
    // without one fails.
    bool enterRoot() {
        while (!failed() && !xml_.atEnd()) {
            if (step() == QXmlStreamReader::StartElement) {
                if (name() != u"KeePassFile")
                    fail(texts::badXml());
                return !failed();
            }
        }
        fail(texts::badXml());
        return false;
    }

    // Moves to the next child element of the open element at level; false at its end.
    bool nextChild(int level) {
        while (!failed() && !xml_.atEnd()) {
            const auto token = step();
            if (failed())
                return false;
            if (token == QXmlStreamReader::StartElement)
                return true;
            if (token == QXmlStreamReader::EndElement && depth_ < level)
                return false;
        }
        if (!failed() && depth_ > 0)
            fail(texts::badXml());
        return false;
    }

    // The text of the current element through its end; a protected value is decrypted.
    QString text() {
        // The attribute is read before any further token, while the reader still sits on this
        // start element.
        const bool isProtected = isTrue(xml_.attributes().value(QStringLiteral("Protected")));
        // depth_ here is this element's own depth, so its end tag is the first to bring depth_
        // below level.
        const int level = depth_;
        QString content;
        while (!failed() && !xml_.atEnd()) {
            const auto token = step();
            if (token == QXmlStreamReader::Characters) {
                content += xml_.text();
            } else if (token == QXmlStreamReader::StartElement) {
                // Nested elements are consumed by skip(), so their text is left out but their
                // protected values still draw keystream.
                skip();
            } else if (token == QXmlStreamReader::EndElement && depth_ < level) {
                break;
            }
        }
        if (!isProtected)
            return content;
        // A protected value is base64 of the enciphered UTF-8 bytes; the intermediate copies are
        // wiped once plain exists.
        QByteArray bytes = QByteArray::fromBase64(content.toLatin1());
        wipeString(content);
        // Each protected value advances the shared keystream by its byte length, so reading one
        // out of document order would garble it and every later one.
        inner_.apply(bytes);
        QString plain = QString::fromUtf8(bytes);
        wipeText(bytes);
        return plain;
    }

    // The current element and everything in it, protected values still taken from the stream.
    void skip() {
        // The Protected check comes first because text() reads through the end tag. Consuming the
        // value keeps the keystream aligned for later values.
        if (isTrue(xml_.attributes().value(QStringLiteral("Protected")))) {
            QString value = text();
            wipeString(value);
            return;
        }
        // Called right after a start element, so depth_ is this element's depth and the recursion
        // walks the whole subtree.
        const int level = depth_;
        while (nextChild(level))
            skip();
    }

    // Keeps UUID, Name, entries and nested groups, recursing for the latter; anything else is
    // skipped. The UUID's length is not checked here; the writer's uuidOf replaces any length
    // other than 16.
    void group(Group& target) {
        const int level = depth_;
        while (nextChild(level)) {
            if (name() == u"UUID") {
                target.uuid = QByteArray::fromBase64(text().trimmed().toLatin1());
            } else if (name() == u"Name") {
                target.name = fromQString(text());
            } else if (name() == u"Entry") {
                Entry item;
                entry(item, true);
                target.entries.append(std::move(item));
            } else if (name() == u"Group") {
                Group child;
                group(child);
                target.groups.append(std::move(child));
            } else {
                skip();
            }
        }
    }

    // withHistory is true for entries in groups and false for those inside History, so a History
    // inside a history entry falls to skip() and nesting stops at one level.
    void entry(Entry& target, bool withHistory) {
        const int level = depth_;
        while (nextChild(level)) {
            if (name() == u"UUID") {
                target.uuid = QByteArray::fromBase64(text().trimmed().toLatin1());
            } else if (name() == u"Times") {
                // Times is a child of the entry, so its own children are walked at level + 1.
                while (nextChild(level + 1)) {
                    if (name() == u"CreationTime")
                        target.created = parseTime(text());
                    else if (name() == u"LastModificationTime")
                        target.modified = parseTime(text());
                    else
                        skip();
                }
            } else if (name() == u"String") {
                field(target);
            } else if (name() == u"Binary") {
                while (nextChild(level + 1)) {
                    // Only the attachment names are kept; each Binary's Value is skipped.
                    if (name() == u"Key") {
                        target.attachmentNames.append(fromQString(text()));
                    } else {
                        skip();
                    }
                }
            } else if (name() == u"History" && withHistory) {
                while (nextChild(level + 1)) {
                    if (name() == u"Entry") {
                        Entry earlier;
                        entry(earlier, false);
                        target.history.append(std::move(earlier));
                    } else {
                        skip();
                    }
                }
            } else {
                skip();
            }
        }
    }

    // Key and Value may come in either order, so the field is stored only after the String element
    // closes. A repeated standard key overwrites the earlier value, and any other key is appended
    // as a custom field even if it repeats. The protection flag comes from either of two
    // attributes on Value and is recorded only for custom fields.
    void field(Entry& target) {
        const int level = depth_;
        QString key;
        QString value;
        bool isProtected = false;
        while (nextChild(level)) {
            if (name() == u"Key") {
                key = text();
            } else if (name() == u"Value") {
                const auto attributes = xml_.attributes();
                isProtected = isTrue(attributes.value(QStringLiteral("Protected"))) ||
                              isTrue(attributes.value(QStringLiteral("ProtectInMemory")));
                value = text();
            } else {
                skip();
            }
        }
        // After a failure nothing is stored, and the value read so far is wiped.
        if (failed()) {
            wipeString(value);
            return;
        }
        Text bytes = fromQString(value);
        wipeString(value);
        if (key == u"Title")
            target.title = bytes;
        else if (key == u"UserName")
            target.userName = bytes;
        else if (key == u"Password")
            target.password = bytes;
        else if (key == u"Notes")
            target.notes = bytes;
        else if (key == u"URL")
            target.url = bytes;
        else
            target.fields.append(CustomField{fromQString(key), bytes, isProtected});
        wipeText(bytes);
    }

    // Walks the whole tree, so every group with a matching UUID is flagged, not only the first.
    static void markRecycleBin(Group& group, const QByteArray& uuid) {
        if (group.uuid == uuid)
            group.isRecycleBin = true;
        for (Group& child : group.groups)
            markRecycleBin(child, uuid);
    }

    QBuffer buffer_;
    QXmlStreamReader xml_;
    foreign::StreamCipher& inner_;
    const Limits& limits_;
    int depth_ = 0;
    Text failure_;
};

// Characters XML 1.0 cannot carry in text.
bool xmlSafe(const Text& text) {
    // Rejects C0 controls other than tab, LF and CR, and U+FFFE and U+FFFF, which an XML 1.0
    // parser refuses in text. It checks UTF-16 units, so surrogate halves, being above 0x20, pass.
    const QString unicode = toQString(text);
    for (const QChar c : unicode) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != 0x09 && u != 0x0A && u != 0x0D) || u == 0xFFFE || u == 0xFFFF)
            return false;
    }
    return true;
}

// Why an entry cannot be written as it stands; empty when it can.
Text entryProblem(const Entry& entry) {
    // The password is not checked, because it is always written protected as base64.
    if (!xmlSafe(entry.title) || !xmlSafe(entry.userName) || !xmlSafe(entry.notes) || !xmlSafe(entry.url))
        return texts::cannotStore(entry.title);
    // These are the keys the parser routes to named members, so a custom field with one of them
    // would be read back into the wrong place. Example: a custom field named "URL", or two named
    // "PIN", gives badFieldName.
    static const QList<Text> standard = {"Title", "UserName", "Password", "Notes", "URL"};
    QList<Text> names;
    for (const CustomField& field : entry.fields) {
        if (!xmlSafe(field.name) || (!field.isProtected && !xmlSafe(field.value)))
            return texts::cannotStore(entry.title);
        // A field is found by its name: one name, one field, none the name of a standard one.
        if (field.name.isEmpty() || standard.contains(field.name) || names.contains(field.name))
            return texts::badFieldName(entry.title, field.name);
        names.append(field.name);
    }
    // History entries are held to the same rules, because the writer emits their fields the same
    // way.
    for (const Entry& earlier : entry.history) {
        const Text problem = entryProblem(earlier);
        if (!problem.isEmpty())
            return problem;
    }
    return {};
}

// Depth first; the first problem becomes a Refused outcome before any XML is written.
Outcome checkGroup(const Group& group) {
    if (!xmlSafe(group.name))
        return Outcome::failure(Outcome::Kind::Refused, texts::cannotStore(group.name));
    for (const Entry& entry : group.entries) {
        const Text problem = entryProblem(entry);
        if (!problem.isEmpty())
            return Outcome::failure(Outcome::Kind::Refused, problem);
    }
    for (const Group& child : group.groups) {
        const Outcome outcome = checkGroup(child);
        if (!outcome)
            return outcome;
    }
    return Outcome::success();
}

QString uuidText(const QByteArray& uuid) {
    return QString::fromLatin1(uuid.toBase64());
}

// Any length other than 16, including empty, is replaced by 16 new random bytes on each call, so a
// missing UUID differs between writes.
QByteArray uuidOf(const QByteArray& given) {
    return given.size() == 16 ? given : foreign::randomBytes(16);
}

// A pre-order search, so when several groups are flagged only the first becomes the bin.
const Group* findRecycleBin(const Group& group) {
    if (group.isRecycleBin)
        return &group;
    for (const Group& child : group.groups) {
        if (const Group* found = findRecycleBin(child))
            return found;
    }
    return nullptr;
}

// Writes a fixed KeePassFile layout in one run() call. The bin group is found by address. binUuid_
// is computed once, so Meta's RecycleBinUUID and that group's UUID agree even when uuidOf has to
// generate a random one.
class Writer {
public:
    Writer(QByteArray& out, foreign::StreamCipher& inner) : xml_(&out), inner_(inner) {}

    void run(const Database& database) {
        const Group* bin = findRecycleBin(database.root);
        // Without a bin, sixteen zero bytes are written, which the parser's check treats as no
        // bin.
        binUuid_ = bin ? uuidOf(bin->uuid) : QByteArray(16, '\0');
        bin_ = bin;
        const QString now = timeText(QDateTime::currentDateTimeUtc());

        xml_.setAutoFormatting(false);
        xml_.writeStartDocument(QStringLiteral("1.0"), true);
        xml_.writeStartElement(QStringLiteral("KeePassFile"));
        xml_.writeStartElement(QStringLiteral("Meta"));
        element(QStringLiteral("Generator"), QStringLiteral("Norvik"));
        element(QStringLiteral("DatabaseName"), toQString(database.root.name));
        element(QStringLiteral("DatabaseNameChanged"), now);
        xml_.writeStartElement(QStringLiteral("MemoryProtection"));
        element(QStringLiteral("ProtectTitle"), QStringLiteral("False"));
        element(QStringLiteral("ProtectUserName"), QStringLiteral("False"));
        // Only the password is declared protected, matching entry(), where Password is the only
        // standard field passed true.
        element(QStringLiteral("ProtectPassword"), QStringLiteral("True"));
        element(QStringLiteral("ProtectURL"), QStringLiteral("False"));
        element(QStringLiteral("ProtectNotes"), QStringLiteral("False"));
        xml_.writeEndElement();
        element(QStringLiteral("RecycleBinEnabled"), bin ? QStringLiteral("True") : QStringLiteral("False"));
        element(QStringLiteral("RecycleBinUUID"), uuidText(binUuid_));
        element(QStringLiteral("RecycleBinChanged"), now);
        // Every version is kept: the history is what the user had.
        element(QStringLiteral("HistoryMaxItems"), QStringLiteral("-1"));
        element(QStringLiteral("HistoryMaxSize"), QStringLiteral("-1"));
        xml_.writeEndElement();  // Meta
        xml_.writeStartElement(QStringLiteral("Root"));
        // Values are enciphered as they are written, so the inner stream must start fresh and
        // follow the same document order the parser reads in.
        group(database.root);
        xml_.writeEmptyElement(QStringLiteral("DeletedObjects"));
        xml_.writeEndElement();  // Root
        xml_.writeEndElement();  // KeePassFile
        xml_.writeEndDocument();
    }

    bool hasError() const { return xml_.hasError(); }

private:
    void element(const QString& name, const QString& value) { xml_.writeTextElement(name, value); }

    // Each missing time falls back to the other; if both are invalid, timeText writes the current
    // moment. The remaining time elements reuse the modified time.
    void times(const QDateTime& created, const QDateTime& modified) {
        xml_.writeStartElement(QStringLiteral("Times"));
        const QString changed = timeText(modified.isValid() ? modified : created);
        element(QStringLiteral("CreationTime"), timeText(created.isValid() ? created : modified));
        element(QStringLiteral("LastModificationTime"), changed);
        element(QStringLiteral("LastAccessTime"), changed);
        element(QStringLiteral("ExpiryTime"), changed);
        element(QStringLiteral("Expires"), QStringLiteral("False"));
        element(QStringLiteral("UsageCount"), QStringLiteral("0"));
        element(QStringLiteral("LocationChanged"), changed);
        xml_.writeEndElement();
    }

    void group(const Group& group) {
        xml_.writeStartElement(QStringLiteral("Group"));
        element(QStringLiteral("UUID"), uuidText(&group == bin_ ? binUuid_ : uuidOf(group.uuid)));
        element(QStringLiteral("Name"), toQString(group.name));
        xml_.writeEmptyElement(QStringLiteral("Notes"));
        element(QStringLiteral("IconID"), &group == bin_ ? QStringLiteral("43") : QStringLiteral("48"));
        // The model gives groups no times, so each of their time elements is written as the
        // current moment.
        times(QDateTime(), QDateTime());
        element(QStringLiteral("IsExpanded"), QStringLiteral("True"));
        if (&group == bin_) {
            element(QStringLiteral("EnableAutoType"), QStringLiteral("false"));
            element(QStringLiteral("EnableSearching"), QStringLiteral("false"));
        }
        for (const Entry& item : group.entries)
            entry(item, QByteArray(), true);
        for (const Group& child : group.groups)
            this->group(child);
        xml_.writeEndElement();
    }

    // A protected value is UTF-8 encoded, run through the inner stream and base64-encoded, which
    // advances the keystream by its byte length. Any other value is written as plain text.
    void string(const QString& key, const Text& value, bool isProtected) {
        xml_.writeStartElement(QStringLiteral("String"));
        element(QStringLiteral("Key"), key);
        xml_.writeStartElement(QStringLiteral("Value"));
        QString unicode = toQString(value);
        if (isProtected) {
            xml_.writeAttribute(QStringLiteral("Protected"), QStringLiteral("True"));
            QByteArray bytes = unicode.toUtf8();
            inner_.apply(bytes);
            xml_.writeCharacters(QString::fromLatin1(bytes.toBase64()));
            wipeText(bytes);
        } else {
            xml_.writeCharacters(unicode);
        }
        wipeString(unicode);
        xml_.writeEndElement();
        xml_.writeEndElement();
    }

    // History entries receive the owner's UUID through sharedUuid, so they match it even when that
    // UUID was just generated. Passing withHistory false keeps History from nesting.
    void entry(const Entry& item, const QByteArray& sharedUuid, bool withHistory) {
        const QByteArray uuid = sharedUuid.isEmpty() ? uuidOf(item.uuid) : sharedUuid;
        xml_.writeStartElement(QStringLiteral("Entry"));
        element(QStringLiteral("UUID"), uuidText(uuid));
        element(QStringLiteral("IconID"), QStringLiteral("0"));
        xml_.writeEmptyElement(QStringLiteral("ForegroundColor"));
        xml_.writeEmptyElement(QStringLiteral("BackgroundColor"));
        xml_.writeEmptyElement(QStringLiteral("OverrideURL"));
        xml_.writeEmptyElement(QStringLiteral("Tags"));
        times(item.created, item.modified);
        string(QStringLiteral("Title"), item.title, false);
        string(QStringLiteral("UserName"), item.userName, false);
        string(QStringLiteral("Password"), item.password, true);
        string(QStringLiteral("URL"), item.url, false);
        string(QStringLiteral("Notes"), item.notes, false);
        // Custom fields are written in list order; entryProblem has already ensured their names
        // are unique and non-standard.
        for (const CustomField& field : item.fields)
            string(toQString(field.name), field.value, field.isProtected);
        xml_.writeStartElement(QStringLiteral("AutoType"));
        element(QStringLiteral("Enabled"), QStringLiteral("True"));
        element(QStringLiteral("DataTransferObfuscation"), QStringLiteral("0"));
        xml_.writeEndElement();
        if (withHistory) {
            xml_.writeStartElement(QStringLiteral("History"));
            for (const Entry& earlier : item.history)
                entry(earlier, uuid, false);
            xml_.writeEndElement();
        }
        xml_.writeEndElement();
    }

    QXmlStreamWriter xml_;
    foreign::StreamCipher& inner_;
    QByteArray binUuid_;
    const Group* bin_ = nullptr;
};

}  // namespace

// On any failure, the partly filled database is wiped so no decrypted text remains in it.
Outcome parseXml(const QByteArray& xml, foreign::StreamCipher& inner, const QByteArray& headerHash, Database& database,
                 const Limits& limits) {
    Parser parser(xml, inner, limits);
    const Outcome outcome = parser.run(headerHash, database);
    if (!outcome)
        wipe(database);
    return outcome;
}

Outcome writeXml(const Database& database, foreign::StreamCipher& inner, QByteArray& xml) {
    // The check runs before xml is cleared, so a refused database leaves xml untouched and draws
    // no keystream.
    const Outcome check = checkGroup(database.root);
    if (!check)
        return check;
    xml.clear();
    Writer writer(xml, inner);
    writer.run(database);
    // hasError reflects QXmlStreamWriter's own error state after the whole document has been
    // written.
    if (writer.hasError())
        return Outcome::failure(Outcome::Kind::WriteFailed, texts::cannotWrite());
    return Outcome::success();
}

}  // namespace norvik::kdbx::detail

namespace norvik::kdbx {

namespace {
// Overwrites every text of the entry, including custom field names and, recursively, the history.
void wipeEntry(Entry& entry) {
    for (Text* text : {&entry.title, &entry.userName, &entry.password, &entry.notes, &entry.url})
        wipeText(*text);
    for (CustomField& field : entry.fields) {
        wipeText(field.name);
        wipeText(field.value);
    }
    for (Entry& earlier : entry.history)
        wipeEntry(earlier);
}
void wipeGroup(Group& group) {
    wipeText(group.name);
    for (Entry& entry : group.entries)
        wipeEntry(entry);
    for (Group& child : group.groups)
        wipeGroup(child);
}
}  // namespace

// Overwrites every text in the tree before replacing the database with an empty one.
void wipe(Database& database) {
    wipeGroup(database.root);
    database = Database();
}

// Parses without a header hash, so the empty QByteArray turns off run()'s HeaderHash comparison.
// If the inner stream cannot be made, its outcome is returned and the database stays empty.
Outcome readXml(const QByteArray& xml, int innerStreamId, const QByteArray& innerStreamKey, Database& database,
                const Limits& limits) {
    database = Database();
    std::optional<foreign::StreamCipher> inner;
    const Outcome made = detail::makeInnerStream(static_cast<std::uint32_t>(innerStreamId), innerStreamKey, inner);
    if (!made)
        return made;
    return detail::parseXml(xml, *inner, QByteArray(), database, limits);
}

}  // namespace norvik::kdbx
