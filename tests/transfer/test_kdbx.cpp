// The KDBX engine on its own: what it writes reads back whole, the key's every form, and hostile
// or damaged files refused with the message that names the reason.
#include "KdbxSamples.h"

#include "crypto/ForeignCiphers.h"

#include <QCryptographicHash>
#include <QTest>

using namespace norvik;
using namespace norvik::test;

namespace {

kdbx::Credentials password(const Text& text) {
    kdbx::Credentials credentials;
    credentials.password = text;
    return credentials;
}

QByteArray writeSample(const kdbx::Credentials& credentials, const kdbx::Database& database = sampleDatabase()) {
    QByteArray file;
    const kdbx::Outcome outcome = kdbx::write(database, credentials, cheapOptions(), file);
    if (!outcome)
        qWarning("write failed: %s", outcome.text.constData());
    return file;
}

Text readMessage(const QByteArray& file, const kdbx::Credentials& credentials,
                 const kdbx::Limits& limits = kdbx::Limits()) {
    kdbx::Database database;
    const kdbx::Outcome outcome = kdbx::read(file, credentials, database, limits);
    if (outcome)
        return "ok";
    // A refused file leaves nothing behind.
    if (!database.root.entries.isEmpty() || !database.root.groups.isEmpty())
        return "refused but kept content";
    return outcome.text;
}

// The end of a written file's header (after its end field, "\r\n\r\n").
qsizetype headerEnd(const QByteArray& file) {
    const QByteArray end = QByteArray::fromHex("00040000000d0a0d0a");
    const qsizetype at = file.indexOf(end, 12);
    return at < 0 ? -1 : at + end.size();
}

// The header's SHA-256 made to match its (altered) bytes again, as a crafted file would have it.
QByteArray withHeaderHash(QByteArray file) {
    const qsizetype end = headerEnd(file);
    file.replace(end, 32, QCryptographicHash::hash(file.left(end), QCryptographicHash::Sha256));
    return file;
}

// Replaces the value of one variant-dictionary item (a one-letter name) in the header.
QByteArray withKdfValue(QByteArray file, char name, std::uint8_t type, const QByteArray& value) {
    QByteArray pattern(1, static_cast<char>(type));
    pattern += QByteArray::fromHex("01000000") + QByteArray(1, name);
    const qsizetype at = file.indexOf(pattern, 12);
    if (at < 0 || at > headerEnd(file))
        return {};
    file.replace(at + pattern.size() + 4, value.size(), value);
    return withHeaderHash(file);
}

QByteArray le(std::uint64_t value, int size) {
    QByteArray out;
    for (int i = 0; i < size; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    return out;
}

// Each block's start (its MAC) in a version 4 file.
QList<qsizetype> blockStarts(const QByteArray& file) {
    QList<qsizetype> starts;
    qsizetype at = headerEnd(file) + 64;
    while (at + 36 <= file.size()) {
        starts.append(at);
        const auto* p = reinterpret_cast<const unsigned char*>(file.constData() + at + 32);
        const qsizetype size = p[0] | (p[1] << 8) | (p[2] << 16) | (qsizetype{p[3]} << 24);
        if (size == 0)
            break;
        at += 36 + size;
    }
    return starts;
}

void compareEntries(const kdbx::Entry& actual, const kdbx::Entry& expected) {
    QCOMPARE(actual.title, expected.title);
    QCOMPARE(actual.userName, expected.userName);
    QCOMPARE(actual.password, expected.password);
    QCOMPARE(actual.notes, expected.notes);
    QCOMPARE(actual.url, expected.url);
    QCOMPARE(actual.fields, expected.fields);
    QCOMPARE(actual.created, expected.created);
    QCOMPARE(actual.modified, expected.modified);
    QCOMPARE(actual.history.size(), expected.history.size());
    for (qsizetype i = 0; i < expected.history.size(); ++i)
        compareEntries(actual.history[i], expected.history[i]);
}

void compareGroups(const kdbx::Group& actual, const kdbx::Group& expected) {
    QCOMPARE(actual.name, expected.name);
    QCOMPARE(actual.isRecycleBin, expected.isRecycleBin);
    QCOMPARE(actual.entries.size(), expected.entries.size());
    for (qsizetype i = 0; i < expected.entries.size(); ++i)
        compareEntries(actual.entries[i], expected.entries[i]);
    QCOMPARE(actual.groups.size(), expected.groups.size());
    for (qsizetype i = 0; i < expected.groups.size(); ++i)
        compareGroups(actual.groups[i], expected.groups[i]);
}

// A version 2.0 XML key file for key bytes, with its hash as the format states it.
QByteArray xmlKeyFile2(const QByteArray& key, bool rightHash = true) {
    QByteArray hash = QCryptographicHash::hash(key, QCryptographicHash::Sha256).left(4).toHex().toUpper();
    if (!rightHash)
        hash = "DEADBEEF";
    const QByteArray hex = key.toHex().toUpper();
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<KeyFile>\n\t<Meta>\n\t\t<Version>2.0</Version>\n\t</Meta>\n"
           "\t<Key>\n\t\t<Data Hash=\"" +
           hash + "\">\n\t\t\t" + hex.left(32) + "\n\t\t\t" + hex.mid(32) + "\n\t\t</Data>\n\t</Key>\n</KeyFile>\n";
}

QByteArray xmlKeyFile1(const QByteArray& key) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><KeyFile><Meta><Version>1.00</Version></Meta><Key><Data>" +
           key.toBase64() + "</Data></Key></KeyFile>";
}

QByteArray fixedKey() {
    QByteArray key;
    for (int i = 0; i < 32; ++i)
        key.append(static_cast<char>(0x40 + i * 3));
    return key;
}

// The inner XML of a file, protected values encrypted in document order with the inner stream.
struct InnerXml {
    QByteArray key = QByteArray(64, '\x5a');
    foreign::StreamCipher stream;
    InnerXml() : stream(makeStream(key)) {}
    static foreign::StreamCipher makeStream(const QByteArray& key) {
        const QByteArray hash = QCryptographicHash::hash(key, QCryptographicHash::Sha512);
        return foreign::StreamCipher(foreign::StreamCipher::Kind::ChaCha20,
                                     reinterpret_cast<const unsigned char*>(hash.constData()), hash.mid(32, 12));
    }
    QByteArray protect(const QByteArray& utf8) {
        QByteArray bytes = utf8;
        stream.apply(bytes);
        return bytes.toBase64();
    }
};

}  // namespace

class TestKdbx : public QObject {
    Q_OBJECT

private slots:
    void roundTripKeepsEverythingTheModelHolds() {
        const kdbx::Database written = sampleDatabase();
        const QByteArray file = writeSample(password("口令"_t), written);
        QVERIFY(kdbx::hasKdbxSignature(file));
        kdbx::Database read;
        const kdbx::Outcome outcome = kdbx::read(file, password("口令"_t), read);
        QVERIFY2(outcome.ok(), outcome.text.constData());
        QCOMPARE(read.majorVersion, 4);
        compareGroups(read.root, written.root);
        // History versions share their entry's identity, as the format wants.
        const kdbx::Entry* mail = entryTitled(groupAt(read.root, {"邮箱"_t}), "zhangsan@example.com"_t);
        QVERIFY(mail);
        QCOMPARE(mail->uuid.size(), 16);
        QCOMPARE(mail->history.first().uuid, mail->uuid);
    }

    void credentialsInEveryForm_data() {
        QTest::addColumn<QByteArray>("keyFile");
        const QByteArray key = fixedKey();
        QTest::newRow("32 raw bytes") << key;
        QTest::newRow("64 hex characters") << key.toHex();
        QTest::newRow("XML 1.0") << xmlKeyFile1(key);
        QTest::newRow("XML 2.0") << xmlKeyFile2(key);
        QTest::newRow("any other file, hashed") << QByteArray("这是一张照片，其实不是。\n").repeated(40);
        QTest::newRow("65 hex characters, hashed") << key.toHex() + "0";
        QTest::newRow("XML of another kind, hashed") << QByteArray("<?xml version=\"1.0\"?><Notes>x</Notes>");
    }
    void credentialsInEveryForm() {
        QFETCH(QByteArray, keyFile);
        kdbx::Credentials fileOnly;
        fileOnly.keyFile = keyFile;
        kdbx::Credentials both = fileOnly;
        both.password = "口令"_t;
        kdbx::Credentials emptyAndFile = fileOnly;
        emptyAndFile.password = Text();

        for (const kdbx::Credentials* made : {&fileOnly, &both}) {
            const QByteArray file = writeSample(*made);
            QCOMPARE(readMessage(file, *made), Text("ok"));
            // Any part missing or added is a wrong key.
            QCOMPARE(readMessage(file, password("口令"_t)), kdbx::wrongKeyText());
            QCOMPARE(readMessage(file, made == &fileOnly ? emptyAndFile : fileOnly), kdbx::wrongKeyText());
            kdbx::Credentials otherFile = *made;
            otherFile.keyFile = keyFile + "x";
            QCOMPARE(readMessage(file, otherFile), kdbx::wrongKeyText());
        }
    }

    void sameKeyFromEachFormOfOneKey() {
        // The raw, hex and both XML forms of one key open the same file.
        const QByteArray key = fixedKey();
        kdbx::Credentials raw;
        raw.keyFile = key;
        const QByteArray file = writeSample(raw);
        for (const QByteArray& form : {key.toHex(), xmlKeyFile1(key), xmlKeyFile2(key)}) {
            kdbx::Credentials other;
            other.keyFile = form;
            QCOMPARE(readMessage(file, other), Text("ok"));
        }
    }

    void passwordIsHashedAsUtf8() {
        // An empty password is a password; no password is none; and the code page's bytes
        // are not what is hashed (the same characters typed elsewhere open the file).
        const QByteArray file = writeSample(password(Text()));
        QCOMPARE(readMessage(file, password(Text())), Text("ok"));
        kdbx::Credentials none;
        QVERIFY(readMessage(file, none) != Text("ok"));
        const QByteArray chinese = writeSample(password("密码"_t));
        QCOMPARE(readMessage(chinese, password("密码"_t)), Text("ok"));
        QCOMPARE(readMessage(chinese, password(QByteArray("\xe5\xaf\x86\xe7\xa0\x81"))), kdbx::wrongKeyText());
    }

    void xmlKeyFileWithWrongHashIsRefused() {
        kdbx::Credentials good;
        good.keyFile = xmlKeyFile2(fixedKey());
        const QByteArray file = writeSample(good);
        kdbx::Credentials bad;
        bad.keyFile = xmlKeyFile2(fixedKey(), false);
        const Text message = readMessage(file, bad);
        QVERIFY2(message.contains("密钥文件已损坏"_t), message.constData());
    }

    void wrongPasswordGivesTheWrongKeyMessage() {
        const QByteArray file = writeSample(password("口令"_t));
        QCOMPARE(readMessage(file, password("口令 "_t)), "密码或密钥文件错误（或该文件需要硬件密钥）"_t);
    }

    void flippedByteInEachBlockIsNamed() {
        // Incompressible notes make a file of several blocks.
        kdbx::Database database = sampleDatabase();
        database.root.groups[1].entries.append(kdbx::Entry());
        database.root.groups[1].entries.last().notes = foreign::randomBytes(2 * 1024 * 1024).toBase64();
        const QByteArray file = writeSample(password("口令"_t), database);
        const QList<qsizetype> blocks = blockStarts(file);
        QVERIFY2(blocks.size() >= 3, "the file should have at least two data blocks and the last");
        for (qsizetype i = 0; i < blocks.size(); ++i) {
            QByteArray damaged = file;
            // The data of a block, or the MAC of the last (empty) block.
            const qsizetype at = i + 1 < blocks.size() ? blocks[i] + 36 + 1000 : blocks[i] + 5;
            damaged[at] = static_cast<char>(damaged[at] ^ 0x01);
            QCOMPARE(readMessage(damaged, password("口令"_t)),
                     "文件已损坏：第 "_t + QByteArray::number(i + 1) + " 个数据块校验失败"_t);
        }
        // The header: a byte of its fields, of its hash, and of its MAC.
        const qsizetype end = headerEnd(file);
        const QList<std::pair<qsizetype, Text>> cases = {
            {40, "文件已损坏：文件头校验失败"_t},
            {end + 3, "文件已损坏：文件头校验失败"_t},
            {end + 40, kdbx::wrongKeyText()},
        };
        for (const auto& [at, expected] : cases) {
            QByteArray damaged = file;
            damaged[at] = static_cast<char>(damaged[at] ^ 0x80);
            QCOMPARE(readMessage(damaged, password("口令"_t)), expected);
        }
    }

    void truncatedFileIsRefusedAtEveryLength() {
        const QByteArray file = writeSample(password("口令"_t));
        const qsizetype end = headerEnd(file);
        for (qsizetype size : {qsizetype{0}, qsizetype{4}, qsizetype{11}, qsizetype{20}, end - 1, end, end + 63,
                               end + 64, end + 100, file.size() / 2, file.size() - 37, file.size() - 1}) {
            const Text message = readMessage(file.left(size), password("口令"_t));
            QVERIFY2(message != Text("ok") && !message.isEmpty(), qPrintable(QString::number(size)));
        }
        QCOMPARE(readMessage(file.left(4), password("口令"_t)), "不是 KDBX 文件"_t);
        QCOMPARE(readMessage(file.left(8), password("口令"_t)), "文件已损坏：文件不完整（被截断）"_t);
        QCOMPARE(readMessage(file.left(end + 64 + 100), password("口令"_t)), "文件已损坏：文件不完整（被截断）"_t);
        QCOMPARE(readMessage(file.left(file.size() - 1), password("口令"_t)), "文件已损坏：文件不完整（被截断）"_t);
    }

    void overCostHeadersAreRefusedBeforeTheWork_data() {
        QTest::addColumn<char>("name");
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<Text>("message");
        QTest::newRow("memory above 1 GiB") << 'M' << 0x05 << le((std::uint64_t{1} << 30) + 1024, 8)
                                            << "文件要求的 Argon2 内存超过 1 GiB 的上限，已拒绝"_t;
        QTest::newRow("more than 100 passes")
            << 'I' << 0x05 << le(101, 8) << "文件要求的 Argon2 迭代次数超过 100 次的上限，已拒绝"_t;
        QTest::newRow("parallelism above 64")
            << 'P' << 0x04 << le(65, 4) << "文件要求的 Argon2 并行度超过 64 的上限，已拒绝"_t;
        QTest::newRow("passes beyond 32 bits")
            << 'I' << 0x05 << le(std::uint64_t{1} << 40, 8) << "文件要求的 Argon2 迭代次数超过 100 次的上限，已拒绝"_t;
    }
    void overCostHeadersAreRefusedBeforeTheWork() {
        QFETCH(char, name);
        QFETCH(int, type);
        QFETCH(QByteArray, value);
        QFETCH(Text, message);
        const QByteArray file =
            withKdfValue(writeSample(password("口令"_t)), name, static_cast<std::uint8_t>(type), value);
        QVERIFY(!file.isEmpty());
        // Refused whatever the key: the derivation never runs.
        QCOMPARE(readMessage(file, password("口令"_t)), message);
        QCOMPARE(readMessage(file, password("别的"_t)), message);
    }

    void ceilingsAtTheLimitAreAccepted() {
        // Exactly at a ceiling passes; the sample's own costs sit below the lowered ones.
        const QByteArray file = writeSample(password("口令"_t));
        kdbx::Limits limits;
        limits.argon2MemoryBytes = cheapOptions().argon2MemoryBytes;
        limits.argon2Passes = cheapOptions().argon2Passes;
        limits.argon2Parallelism = cheapOptions().argon2Parallelism;
        QCOMPARE(readMessage(file, password("口令"_t), limits), Text("ok"));
        limits.argon2MemoryBytes -= 1024;
        QCOMPARE(readMessage(file, password("口令"_t), limits), "文件要求的 Argon2 内存超过 1023 KiB 的上限，已拒绝"_t);
    }

    void decompressedContentCeiling() {
        kdbx::Database database = sampleDatabase();
        database.root.groups[1].entries.append(kdbx::Entry());
        database.root.groups[1].entries.last().notes = QByteArray(3 * 1024 * 1024, 'a');
        const QByteArray file = writeSample(password("口令"_t), database);
        kdbx::Limits limits;
        limits.contentBytes = 2 * 1024 * 1024;
        QCOMPARE(readMessage(file, password("口令"_t), limits), "文件解压后的内容超过 2 MiB 的上限，已拒绝"_t);
        limits.contentBytes = 4 * 1024 * 1024;
        QCOMPARE(readMessage(file, password("口令"_t), limits), Text("ok"));

        // A file larger than the ceiling is refused before the key is even tried.
        database.root.groups[1].entries.last().notes = foreign::randomBytes(3 * 1024 * 1024).toBase64();
        const QByteArray large = writeSample(password("口令"_t), database);
        limits.contentBytes = 2 * 1024 * 1024;
        QCOMPARE(readMessage(large, password("别的"_t), limits), "文件解压后的内容超过 2 MiB 的上限，已拒绝"_t);
    }

    void unsupportedCiphersAndVersionsAreNamed_data() {
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<Text>("message");
        const QByteArray aes = QByteArray::fromHex("31c1f2e6bf714350be5805216afc5aff");
        QTest::newRow("Twofish")
            << aes << QByteArray::fromHex("ad68f29f576f4bb9a36ad47af965346c")
            << "不支持 Twofish 加密算法（插件算法），请在原程序中改用 AES-256 或 ChaCha20 后再导出"_t;
        QTest::newRow("Serpent or another plug-in")
            << aes << QByteArray::fromHex("098563ffddf7490298c7c08001c3a3d5")
            << "不支持该文件的加密算法（插件算法），请在原程序中改用 AES-256 或 ChaCha20 后再导出"_t;
        QTest::newRow("version 5") << QByteArray::fromHex("00000400") << QByteArray::fromHex("00000500")
                                   << "不支持该 KDBX 版本（支持 3.1 与 4.x）"_t;
        QTest::newRow("unknown key derivation") << QByteArray::fromHex("9e298b1956db4773b23dfc3ec6f0a1e6")
                                                << QByteArray(16, '\x11') << "不支持该文件的密钥派生算法"_t;
    }
    void unsupportedCiphersAndVersionsAreNamed() {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(Text, message);
        QByteArray file = writeSample(password("口令"_t));
        const qsizetype at = file.indexOf(from, 8);
        QVERIFY(at >= 0 && at < headerEnd(file));
        file.replace(at, from.size(), to);
        QCOMPARE(readMessage(withHeaderHash(file), password("口令"_t)), message);
    }

    void protectedValuesFollowDocumentOrder() {
        // Protected values in places the model does not keep (meta data, attachments, a field
        // of an unknown element) and in history still take their bytes from the stream, so the
        // values after them decrypt right.
        InnerXml inner;
        // One statement each: the stream's bytes are taken in the order the values appear.
        const QByteArray meta = inner.protect("元数据");
        const QByteArray attachment = inner.protect("附件内容");
        const QByteArray current = inner.protect("甲的密码");
        const QByteArray unknown = inner.protect("未知");
        const QByteArray earlier = inner.protect("甲的旧密码");
        const QByteArray binned = inner.protect("删掉的");
        const QByteArray last = inner.protect("最后一个");
        const QByteArray xml =
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><KeePassFile><Meta>"
            "<CustomData><Item><Key>k</Key><Value Protected=\"True\">" +
            meta + "</Value></Item></CustomData><RecycleBinUUID>" + QByteArray(16, '\x07').toBase64() +
            "</RecycleBinUUID></Meta><Root><Group><UUID>" + QByteArray(16, '\x01').toBase64() +
            "</UUID><Name>根</Name><Entry><String><Key>Title</Key><Value>甲</Value></String>"
            "<Binary><Key>附件.txt</Key><Value Protected=\"True\">" +
            attachment + "</Value></Binary><String><Key>Password</Key><Value Protected=\"True\">" + current +
            "</Value></String><Unknown><Deep Protected=\"True\">" + unknown +
            "</Deep></Unknown><History><Entry><String><Key>Password</Key>"
            "<Value Protected=\"True\">" +
            earlier +
            "</Value></String></Entry>"
            "</History></Entry><Group><UUID>" +
            QByteArray(16, '\x07').toBase64() +
            "</UUID><Name>回收站</Name><Entry><String><Key>Password</Key><Value Protected=\"True\">" + binned +
            "</Value></String></Entry></Group><Entry><String><Key>自定义"
            "</Key><Value Protected=\"True\">" +
            last + "</Value></String></Entry></Group></Root></KeePassFile>";
        kdbx::Database database;
        const kdbx::Outcome outcome = kdbx::readXml(xml, 3, inner.key, database);
        QVERIFY2(outcome.ok(), outcome.text.constData());
        const kdbx::Group& root = database.root;
        QCOMPARE(root.name, "根"_t);
        QCOMPARE(root.entries.size(), 2);
        QCOMPARE(root.entries[0].password, "甲的密码"_t);
        QCOMPARE(root.entries[0].attachmentNames, QList<Text>{"附件.txt"_t});
        QCOMPARE(root.entries[0].history.size(), 1);
        QCOMPARE(root.entries[0].history[0].password, "甲的旧密码"_t);
        QCOMPARE(root.groups.size(), 1);
        QVERIFY(root.groups[0].isRecycleBin);
        QCOMPARE(root.groups[0].entries[0].password, "删掉的"_t);
        QCOMPARE(root.entries[1].fields, (QList<kdbx::CustomField>{{"自定义"_t, "最后一个"_t, true}}));
    }

    void hostileXmlIsRefused_data() {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<Text>("message");
        const QByteArray head = "<?xml version=\"1.0\"?>";
        QTest::newRow("internal entity DTD")
            << head + "<!DOCTYPE KeePassFile [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
                      "<KeePassFile><Root><Group><Name>&b;</Name></Group></Root></KeePassFile>"
            << "文件的 XML 含有 DTD，已拒绝"_t;
        QTest::newRow("external DTD") << head + "<!DOCTYPE KeePassFile SYSTEM \"file:///etc/passwd\"><KeePassFile/>"
                                      << "文件的 XML 含有 DTD，已拒绝"_t;
        auto nested = [&](int depth) {
            // KeePassFile, Root, Group, then groups down to the depth.
            return head + "<KeePassFile><Root>" + QByteArray("<Group>").repeated(depth - 2) +
                   QByteArray("</Group>").repeated(depth - 2) + "</Root></KeePassFile>";
        };
        QTest::newRow("65 levels") << nested(65) << "文件的 XML 嵌套超过 64 层的上限，已拒绝"_t;
        QTest::newRow("64 levels") << nested(64) << Text("ok");
        QTest::newRow("not well formed") << head + "<KeePassFile><Root><Group></Root>"
                                         << "文件已损坏：XML 内容无效"_t;
        QTest::newRow("cut short") << head + "<KeePassFile><Root><Group><Name>x</Name>"
                                   << "文件已损坏：XML 内容无效"_t;
        QTest::newRow("another document") << head + "<html/>"
                                          << "文件已损坏：XML 内容无效"_t;
        QTest::newRow("no group") << head + "<KeePassFile><Root/></KeePassFile>"
                                  << "文件已损坏：XML 内容无效"_t;
        QTest::newRow("undeclared entity")
            << head + "<KeePassFile><Root><Group><Name>&x;</Name></Group></Root></KeePassFile>"
            << "文件已损坏：XML 内容无效"_t;
    }
    void hostileXmlIsRefused() {
        QFETCH(QByteArray, xml);
        QFETCH(Text, message);
        kdbx::Database database;
        const kdbx::Outcome outcome = kdbx::readXml(xml, 3, QByteArray(64, '\0'), database);
        QCOMPARE(outcome.ok() ? Text("ok") : outcome.text, message);
    }

    void timesInBothForms() {
        // Version 4 writes base64 seconds, version 3.1 ISO text; both read to the same time.
        InnerXml inner;
        const QByteArray seconds = le(static_cast<std::uint64_t>(1600000000 + 62135596800), 8).toBase64();
        const QByteArray xml = "<KeePassFile><Root><Group><Entry><Times><CreationTime>2020-09-13T12:26:40Z"
                               "</CreationTime><LastModificationTime>" +
                               seconds + "</LastModificationTime></Times></Entry></Group></Root></KeePassFile>";
        kdbx::Database database;
        QVERIFY(kdbx::readXml(xml, 3, inner.key, database).ok());
        QCOMPARE(database.root.entries[0].created, utc(1600000000));
        QCOMPARE(database.root.entries[0].modified, utc(1600000000));
    }

    void fieldNamesTheFormatCannotHoldAreRefusedOnWrite_data() {
        QTest::addColumn<Text>("name");
        QTest::newRow("empty") << Text();
        QTest::newRow("a standard field's") << Text("Password");
        QTest::newRow("twice") << "客户号"_t;
    }
    void fieldNamesTheFormatCannotHoldAreRefusedOnWrite() {
        QFETCH(Text, name);
        kdbx::Database database = sampleDatabase();
        database.root.groups[0].entries[0].fields.append({name, "x"_t, false});
        QByteArray file;
        const kdbx::Outcome outcome = kdbx::write(database, password("口令"_t), cheapOptions(), file);
        QCOMPARE(outcome.text, "条目“zhangsan@example.com”的自定义字段名“"_t + name + "”为空、重复或与标准字段同名"_t);
        QVERIFY(file.isEmpty());
    }

    void controlCharactersAreRefusedOnWrite() {
        kdbx::Database database = sampleDatabase();
        database.root.groups[0].entries[1].notes = "响铃\x07"_t;
        QByteArray file;
        const kdbx::Outcome outcome = kdbx::write(database, password("口令"_t), cheapOptions(), file);
        QVERIFY(!outcome.ok());
        QCOMPARE(outcome.text, "条目“空密码”含有 KDBX 文件不能保存的控制字符"_t);
        QVERIFY(file.isEmpty());
        // A protected value may hold anything: it is stored as base64.
        database.root.groups[0].entries[1].notes.clear();
        database.root.groups[0].entries[1].password = "响铃\x07"_t;
        file = writeSample(password("口令"_t), database);
        kdbx::Database read;
        QVERIFY(kdbx::read(file, password("口令"_t), read).ok());
        QCOMPARE(read.root.groups[0].entries[1].password, "响铃\x07"_t);
    }
};

QTEST_GUILESS_MAIN(TestKdbx)
#include "test_kdbx.moc"
