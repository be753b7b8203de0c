// The KDBX engine against other programs' implementations, run as oracles: files made by
// File::KDBX (every version, cipher, key derivation, compression, inner stream and key file it
// can make), keepassxc-cli and pykeepass read correctly; the files we write open in
// keepassxc-cli and pykeepass. The tools come from scripts/packages.txt. (File::KDBX also
// writes ChaCha20 into version 3.1 files, with a 16-byte nonce that no other program reads; that
// combination is left out.)
#include "KdbxSamples.h"
#include "PeerTools.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace norvik;
using namespace norvik::test;

namespace {

// An unreadable or missing path gives an empty array rather than an error, so the failure only
// shows up later, when the bytes are parsed or compared.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Succeeds only if the file opens for writing and every byte is written; a short write counts as
// failure.
bool putFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Decodes the UTF-8 source literals into QString for tool arguments and for names that are looked
// up.
QString utf8Arg(const char* text) {
    return QString::fromUtf8(text);
}

// Builds credentials from the same two values the data table hands to make_kdbx.pl. The single
// dash means no password and leaves the field unset, while an empty string sets an empty password.
// An empty path leaves the key file unset; any other path contributes the file's raw bytes,
// whatever kind of file it is.
kdbx::Credentials credentialsOf(const QString& password, const QString& keyFile) {
    kdbx::Credentials credentials;
    if (password != QStringLiteral("-"))
        credentials.password = fromQString(password);
    if (!keyFile.isEmpty())
        credentials.keyFile = fileBytes(keyFile);
    return credentials;
}

// What make_kdbx.pl and pykeepass_make.py put in their files.
void verifyPeerSample(const kdbx::Database& database, bool withHistory) {
    QCOMPARE(database.root.name, "数据库"_t);
    // The entry is searched for under the group path 银行/招商银行, and the QVERIFY below fails the test
    // if nothing is found there.
    const kdbx::Entry* bank = entryTitled(groupAt(database.root, {"银行"_t, "招商银行"_t}), "网上银行"_t);
    QVERIFY(bank);
    QCOMPARE(bank->userName, "张三"_t);
    // The current password is the second one, and the single history version holds the first, so
    // reading the wrong version of the entry fails here.
    QCOMPARE(bank->password, "新密码2"_t);
    QCOMPARE(bank->url, "https://bank.example.cn"_t);
    QCOMPARE(bank->notes, "第一行备注\n第二行"_t);
    // Created and modified carry different epoch seconds, so a reader that swaps the two
    // timestamps fails.
    QCOMPARE(bank->created, utc(1600000000));
    QCOMPARE(bank->modified, utc(1700000000));
    // The flags accumulate over every custom field, so field order and any extra fields do not
    // matter; each flag needs both its name and its value to match.
    bool question = false;
    bool number = false;
    for (const kdbx::CustomField& field : bank->fields) {
        question = question || (field.name == "安全问题"_t && field.value == "母亲的名字"_t);
        number = number || (field.name == "客户号"_t && field.value == "0042"_t);
    }
    QVERIFY(question && number);
    // Exactly one earlier version is expected, carrying the old password and the earlier time as
    // its modified stamp.
    if (withHistory) {
        QCOMPARE(bank->history.size(), 1);
        QCOMPARE(bank->history[0].password, "旧密码1"_t);
        QCOMPARE(bank->history[0].modified, utc(1600000000));
    }
    const kdbx::Entry* mail = entryTitled(&database.root, "Email"_t);
    QVERIFY(mail);
    // The quote, less-than, ampersand and greater-than characters must survive the escaping in the
    // file's inner XML.
    QCOMPARE(mail->password, Text("p@ss\"<&>"));
    // The recycle bin is marked, and what it holds was decrypted all the same.
    const kdbx::Group* bin = nullptr;
    // Only top-level groups are searched; if several are marked, the last one found is kept.
    for (const kdbx::Group& group : database.root.groups) {
        if (group.isRecycleBin)
            bin = &group;
    }
    QVERIFY(bin);
    const kdbx::Entry* gone = entryTitled(bin, "已删除"_t);
    QVERIFY(gone);
    QCOMPARE(gone->password, "删掉的密码"_t);
}

}  // namespace

// Each slot either has a peer tool make a file that our reader must open, or has our writer make a
// file that the peer must open. Tools are started through run(), with any prompts answered from
// the stdin text passed as the last argument.
class TestKdbxPeers : public QObject {
    Q_OBJECT

private slots:
    // The columns are passed to make_kdbx.pl as command-line arguments in this same order. In the
    // password column the dash means no password, while the empty string is a real empty password.
    void filesOfFileKdbxRead_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("cipher");
        QTest::addColumn<QString>("kdf");
        QTest::addColumn<QString>("compression");
        QTest::addColumn<QString>("stream");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("keyFile");  // a kind make_kdbx.pl writes, "other" for any file, "" for none
        // The mixed Chinese and ASCII password only works if both programs turn it into key bytes
        // the same way.
        const QString pw = utf8Arg("口令 with ASCII");
        const QString none = QStringLiteral("-");
        QTest::newRow("3.1 AES AES-KDF gzip Salsa20") << "3.1"
                                                      << "aes"
                                                      << "aes"
                                                      << "gzip"
                                                      << "salsa20" << pw << "";
        QTest::newRow("3.1 AES AES-KDF none Salsa20, XML 1.0 key file and password") << "3.1"
                                                                                     << "aes"
                                                                                     << "aes"
                                                                                     << "none"
                                                                                     << "salsa20" << pw << "xml1";
        // With the dash, the script gets no password, and credentialsOf leaves the password unset,
        // so the key file alone opens the file.
        QTest::newRow("3.1 AES AES-KDF none Salsa20, key file alone (hex)") << "3.1"
                                                                            << "aes"
                                                                            << "aes"
                                                                            << "none"
                                                                            << "salsa20" << none << "hex";
        QTest::newRow("4.0 AES Argon2d gzip ChaCha20, XML 2.0 key file alone") << "4.0"
                                                                               << "aes"
                                                                               << "argon2d"
                                                                               << "gzip"
                                                                               << "chacha20" << none << "xml2";
        QTest::newRow("4.0 ChaCha20 Argon2id none Salsa20, 32-byte key file") << "4.0"
                                                                              << "chacha20"
                                                                              << "argon2id"
                                                                              << "none"
                                                                              << "salsa20" << pw << "binary";
        QTest::newRow("4.0 AES AES-KDF gzip ChaCha20, any file as key") << "4.0"
                                                                        << "aes"
                                                                        << "aes"
                                                                        << "gzip"
                                                                        << "chacha20" << pw << "other";
        QTest::newRow("4.1 AES AES-KDF (second identifier) gzip ChaCha20") << "4.1"
                                                                           << "aes"
                                                                           << "aes-other"
                                                                           << "gzip"
                                                                           << "chacha20" << pw << "";
        // The empty string, not the dash, means credentialsOf sets an empty password instead of
        // leaving it unset.
        QTest::newRow("4.1 ChaCha20 Argon2id gzip ChaCha20, empty password") << "4.1"
                                                                             << "chacha20"
                                                                             << "argon2id"
                                                                             << "gzip"
                                                                             << "chacha20"
                                                                             << ""
                                                                             << "";
    }
    void filesOfFileKdbxRead() {
        QFETCH(QString, version);
        QFETCH(QString, cipher);
        QFETCH(QString, kdf);
        QFETCH(QString, compression);
        QFETCH(QString, stream);
        QFETCH(QString, password);
        QFETCH(QString, keyFile);
        // The temporary directory and the files made in it are removed when the test function
        // returns.
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("made.kdbx"));
        // A key path exists only when the row names a key file. For "other" this test writes the
        // file itself; for the other kinds the script writes it.
        const QString key = keyFile.isEmpty() ? QString() : dir.filePath(QStringLiteral("made.key"));
        // The password is passed even when it is the dash, so the script sees the same marker that
        // credentialsOf does.
        QStringList arguments{
            kScripts + QStringLiteral("/make_kdbx.pl"), out, version, cipher, kdf, compression, stream, password};
        if (keyFile == QStringLiteral("other")) {
            // Seven copies of a plain sentence make a file in no key-file format, and only its
            // path goes to the script, with no kind. The reader must therefore accept arbitrary
            // content as a key.
            QVERIFY(putFile(key, QByteArray("一个普通文件，不是密钥文件。\n").repeated(7)));
            arguments << key;
        } else if (!keyFile.isEmpty()) {
            // For the named kinds, the script gets both the path and the kind, and writes a key
            // file of that kind to the path.
            arguments << key << keyFile;
        }
        const Run made = run(QStringLiteral("perl"), arguments);
        // The script's stderr becomes the failure message, so a missing Perl module or a bad
        // argument shows up in the test log.
        QVERIFY2(made.exitCode == 0, made.err.constData());

        const QByteArray file = fileBytes(out);
        kdbx::Database database;
        // The credentials are rebuilt from the same password marker and key path that the script
        // got.
        const kdbx::Outcome outcome = kdbx::read(file, credentialsOf(password, key), database);
        QVERIFY2(outcome.ok(), outcome.text.constData());
        // The version is compared as text, for example major 4 and minor 1 give "4.1", which
        // matches the row's column.
        QCOMPARE(QString::number(database.majorVersion) + u'.' + QString::number(database.minorVersion), version);
        verifyPeerSample(database, true);

        // A wrong password, or a missing or other key file, is the wrong key.
        kdbx::Credentials wrong = credentialsOf(password, key);
        wrong.password = Text("wrong");
        const kdbx::Outcome refused = kdbx::read(file, wrong, database);
        // The check compares against the library's own wrong-key text, so the wording can change
        // without touching this test.
        QCOMPARE(refused.text, kdbx::wrongKeyText());
        // Told apart from a damaged file by its kind, not only by its text.
        QVERIFY(refused.kind == Outcome::Kind::WrongKey);
        // The second refusal runs only for rows with a key file: 32 bytes of 0x01 replace the real
        // key file while the password stays correct.
        if (!key.isEmpty()) {
            wrong = credentialsOf(password, key);
            wrong.keyFile = QByteArray(32, '\x01');
            QCOMPARE(kdbx::read(file, wrong, database).text, kdbx::wrongKeyText());
        }
        // The first read filled the database, so finding no groups here shows that a refused read
        // clears its output.
        QVERIFY(database.root.groups.isEmpty());
    }

    // Uses a 3.1 file with no compression. The intact file is read first, so each later failure
    // comes from the damage alone.
    void damagedVersion3FilesAreRefused() {
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("v3.kdbx"));
        const QString pw = utf8Arg("口令");
        const Run made =
            run(QStringLiteral("perl"),
                {kScripts + QStringLiteral("/make_kdbx.pl"), out, QStringLiteral("3.1"), QStringLiteral("aes"),
                 QStringLiteral("aes"), QStringLiteral("none"), QStringLiteral("salsa20"), pw});
        QVERIFY2(made.exitCode == 0, made.err.constData());
        const QByteArray file = fileBytes(out);
        const kdbx::Credentials key = credentialsOf(pw, QString());
        kdbx::Database database;
        QVERIFY(kdbx::read(file, key, database).ok());

        // Damage inside the hashed blocks: the block's hash names it.
        QByteArray damaged = file;
        // Half the size plus 100: for a 3000-byte file, bit 0 of byte 1600 is flipped. The
        // expected text names block 1, so the flipped byte must fall inside the first hashed
        // block.
        const qsizetype middle = file.size() / 2 + 100;
        damaged[middle] = static_cast<char>(damaged[middle] ^ 0x01);
        QCOMPARE(kdbx::read(damaged, key, database).text, "文件已损坏：第 1 个数据块校验失败"_t);
        // A file cut short.
        QVERIFY(!kdbx::read(file.left(file.size() - 16), key, database).ok());
        QVERIFY(!kdbx::read(file.left(file.size() / 2), key, database).ok());
        // The failed reads have also cleared the database that the successful first read had
        // filled.
        QVERIFY(database.root.groups.isEmpty());

        // AES-KDF rounds above the ceiling, refused whatever the password.
        const QByteArray roundsField = QByteArray::fromHex("060800");
        // The search starts at byte 12 and takes the first match; the check below also catches a
        // miss, which would return -1.
        const qsizetype at = file.indexOf(roundsField, 12);
        QVERIFY(at > 0);
        QByteArray costly = file;
        // The 8 bytes right after the three matched bytes are overwritten, and the rest of the
        // file stays unchanged.
        costly.replace(at + 3, 8, QByteArray::fromHex("01c2eb0b00000000"));  // 200,000,001
        // The refusal text quotes the default ceiling with thousands separators.
        QCOMPARE(kdbx::read(costly, key, database).text, "文件要求的 AES-KDF 轮数超过 200,000,000 的上限，已拒绝"_t);
        // Exactly the ceiling passes the default limit. A Limits with aesKdfRounds set to 1000
        // then refuses the same file, and the message quotes the caller's limit as "1,000".
        costly.replace(at + 3, 8, QByteArray::fromHex("00c2eb0b00000000"));  // 200,000,000 exactly: accepted
        kdbx::Limits cheapRounds;
        cheapRounds.aesKdfRounds = 1000;
        QCOMPARE(kdbx::read(costly, key, database, cheapRounds).text,
                 "文件要求的 AES-KDF 轮数超过 1,000 的上限，已拒绝"_t);
        // The header hash in the XML catches an altered header the key still opens.
        QByteArray altered = file;
        const qsizetype comment = 12;
        // The bytes inserted at offset 12 change the header without changing what the key needs.
        // Only the header hash stored in the XML can reveal the change.
        altered.insert(comment, QByteArray::fromHex("010300") + "abc");
        QCOMPARE(kdbx::read(altered, key, database).text, "文件已损坏：文件头校验失败"_t);
    }

    void filesOfKeepassxcRead() {
        // keepassxc-cli makes KDBX 3.1 with AES-KDF; one file with a password, one with its own
        // generated key file alone.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("xc.kdbx"));
        // Each prompt answer ends in a newline. db-create asks for the password twice, so pw + pw
        // is passed to it.
        const QByteArray pw = "口令\n";
        const QString cli = QStringLiteral("keepassxc-cli");
        QCOMPARE(
            run(cli, {QStringLiteral("db-create"), QStringLiteral("-q"), QStringLiteral("-p"), path}, pw + pw).exitCode,
            0);
        QCOMPARE(run(cli, {QStringLiteral("mkdir"), QStringLiteral("-q"), path, utf8Arg("银行")}, pw).exitCode, 0);
        QCOMPARE(run(cli, {QStringLiteral("mkdir"), QStringLiteral("-q"), path, utf8Arg("银行/招商银行")}, pw).exitCode,
                 0);
        // With -p, add also prompts for the entry's password after the database password. Stdin
        // therefore holds both, and the entry password contains characters that XML must escape.
        const Run added =
            run(cli,
                {QStringLiteral("add"), QStringLiteral("-q"), QStringLiteral("-p"), QStringLiteral("-u"),
                 utf8Arg("张三"), QStringLiteral("--url"), QStringLiteral("https://bank.example.cn"),
                 QStringLiteral("--notes"), utf8Arg("第一行备注\n第二行"), path, utf8Arg("银行/招商银行/网上银行")},
                pw + "网银密码 <&>\n");
        QVERIFY2(added.exitCode == 0, added.err.constData());
        kdbx::Database database;
        kdbx::Credentials key;
        // The newline was only the end of the stdin line, so it is not part of the password.
        key.password = "口令"_t;
        kdbx::Outcome outcome = kdbx::read(fileBytes(path), key, database);
        QVERIFY2(outcome.ok(), outcome.text.constData());
        const kdbx::Entry* bank = entryTitled(groupAt(database.root, {"银行"_t, "招商银行"_t}), "网上银行"_t);
        QVERIFY(bank);
        QCOMPARE(bank->userName, "张三"_t);
        QCOMPARE(bank->password, "网银密码 <&>"_t);
        QCOMPARE(bank->notes, "第一行备注\n第二行"_t);
        QCOMPARE(bank->url, "https://bank.example.cn"_t);
        // keepassxc-cli chooses its own timestamps, so only their validity is checked.
        QVERIFY(bank->created.isValid() && bank->modified.isValid());

        const QString keyed = dir.filePath(QStringLiteral("keyed.kdbx"));
        const QString keyFile = dir.filePath(QStringLiteral("keyed.key"));
        // Two empty lines stand in for a password, so the database is protected by the generated
        // key file alone.
        const Run created = run(
            cli, {QStringLiteral("db-create"), QStringLiteral("-q"), QStringLiteral("--set-key-file"), keyFile, keyed},
            "\n\n");
        QVERIFY2(created.exitCode == 0, created.err.constData());
        // The group is added while opening with the key file only and no password, so the file
        // read below is one that keepassxc-cli has saved with that key.
        QCOMPARE(run(cli, {QStringLiteral("mkdir"), QStringLiteral("-q"), QStringLiteral("--no-password"),
                           QStringLiteral("-k"), keyFile, keyed, utf8Arg("邮箱")})
                     .exitCode,
                 0);
        kdbx::Credentials fileOnly;
        // The generated key file's bytes are used as they are, and no password is set.
        fileOnly.keyFile = fileBytes(keyFile);
        outcome = kdbx::read(fileBytes(keyed), fileOnly, database);
        QVERIFY2(outcome.ok(), outcome.text.constData());
        QVERIFY(groupAt(database.root, {"邮箱"_t}));
    }

    void filesOfPykeepassRead() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("py.kdbx"));
        // pykeepass_make.py writes the sample that verifyPeerSample checks, including the entry
        // history.
        const Run made = run(kPython, {kScripts + QStringLiteral("/pykeepass_make.py"), path, utf8Arg("口令")});
        QVERIFY2(made.exitCode == 0, made.err.constData());
        kdbx::Database database;
        kdbx::Credentials key;
        key.password = "口令"_t;
        const kdbx::Outcome outcome = kdbx::read(fileBytes(path), key, database);
        QVERIFY2(outcome.ok(), outcome.text.constData());
        // Only the major version is pinned here, unlike the make_kdbx.pl rows, which check major
        // and minor.
        QCOMPARE(database.majorVersion, 4);
        verifyPeerSample(database, true);
    }

    void ourFileOpensInKeepassxc() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ours.kdbx"));
        QByteArray file;
        kdbx::Credentials key;
        key.password = "口令"_t;
        QVERIFY(kdbx::write(sampleDatabase(), key, cheapOptions(), file).ok());
        QVERIFY(putFile(path, file));
        const QString cli = QStringLiteral("keepassxc-cli");
        // ls -R lists the whole tree, and the password is answered on stdin.
        const Run listed = run(cli, {QStringLiteral("ls"), QStringLiteral("-q"), QStringLiteral("-R"), path}, "口令\n");
        QVERIFY2(listed.exitCode == 0, listed.err.constData());
        const QString listing = QString::fromUtf8(listed.out);
        // The recycle bin and its entry must appear in the listing too, so the bin is written as
        // an ordinary group that another program can read.
        for (const char* expected : {"邮箱/", "zhangsan@example.com", "空密码", "银行/", "回收站/", "已删除"})
            QVERIFY2(listing.contains(utf8Arg(expected)), qPrintable(listing));

        // The -s and --all flags make the tool print the password and every custom field, which
        // the expected lines below depend on.
        const Run shown = run(cli,
                              {QStringLiteral("show"), QStringLiteral("-q"), QStringLiteral("-s"),
                               QStringLiteral("--all"), path, utf8Arg("邮箱/zhangsan@example.com")},
                              "口令\n");
        QVERIFY2(shown.exitCode == 0, shown.err.constData());
        const QString show = QString::fromUtf8(shown.out);
        // The expected values include characters that need XML escaping, a newline in the notes
        // and an ampersand in the URL.
        for (const char* expected : {"Password: 新密码 <&>\"", "UserName: zhangsan@example.com", "安全问题: 母亲的名字",
                                     "客户号: 0042", "Notes: 第一行\n第二行", "URL: https://mail.example.cn/?a=1&b=2"})
            QVERIFY2(show.contains(utf8Arg(expected)), qPrintable(show));

        // A wrong password on stdin must make the tool exit with a nonzero code. This shows the
        // earlier success came from the right key.
        const Run refused = run(cli, {QStringLiteral("ls"), QStringLiteral("-q"), path}, "别的\n");
        QVERIFY(refused.exitCode != 0);
    }

    void ourFileWithKeyFileOpensInKeepassxc() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ours.kdbx"));
        const QString keyPath = dir.filePath(QStringLiteral("ours.key"));
        // The key file is arbitrary text in no key-file format, and no password is set.
        QVERIFY(putFile(keyPath, QByteArray("任意内容的密钥文件\n").repeated(3)));
        kdbx::Credentials key;
        key.keyFile = fileBytes(keyPath);
        QByteArray file;
        QVERIFY(kdbx::write(sampleDatabase(), key, cheapOptions(), file).ok());
        QVERIFY(putFile(path, file));
        const Run shown =
            run(QStringLiteral("keepassxc-cli"),
                {QStringLiteral("show"), QStringLiteral("-q"), QStringLiteral("-s"), QStringLiteral("--no-password"),
                 QStringLiteral("-k"), keyPath, path, utf8Arg("回收站/已删除")});
        QVERIFY2(shown.exitCode == 0, shown.err.constData());
        // An entry inside the recycle bin opens with its password readable.
        QVERIFY(QString::fromUtf8(shown.out).contains(utf8Arg("Password: 回收站里的密码")));
    }

    void ourFileOpensInPykeepass() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ours.kdbx"));
        QByteArray file;
        kdbx::Credentials key;
        key.password = "口令"_t;
        QVERIFY(kdbx::write(sampleDatabase(), key, cheapOptions(), file).ok());
        QVERIFY(putFile(path, file));
        // pykeepass_dump.py prints one JSON object: the root name, the recycle bin name, and the
        // groups with their paths and entries.
        const Run dumped = run(kPython, {kScripts + QStringLiteral("/pykeepass_dump.py"), path, utf8Arg("口令")});
        QVERIFY2(dumped.exitCode == 0, dumped.err.constData());
        // Output that is not a JSON object turns into an empty object here, and then every
        // comparison below fails.
        const QJsonObject json = QJsonDocument::fromJson(dumped.out).object();
        QCOMPARE(json.value(QStringLiteral("root")).toString(), utf8Arg("张三"));
        QCOMPARE(json.value(QStringLiteral("recycleBin")).toString(), utf8Arg("回收站"));

        // Groups are keyed by path, with the root under the empty path. A repeated path would
        // overwrite the earlier one.
        QHash<QString, QJsonArray> entriesByGroup;
        for (const QJsonValue& group : json.value(QStringLiteral("groups")).toArray())
            entriesByGroup.insert(group[QStringLiteral("path")].toString(), group[QStringLiteral("entries")].toArray());
        // Exactly four paths are expected: the root and three groups directly under it.
        QCOMPARE(QSet<QString>(entriesByGroup.keyBegin(), entriesByGroup.keyEnd()),
                 (QSet<QString>{QString(), utf8Arg("邮箱"), utf8Arg("银行"), utf8Arg("回收站")}));
        const QJsonArray mail = entriesByGroup.value(utf8Arg("邮箱"));
        QCOMPARE(mail.size(), 2);
        const QJsonObject entry = mail[0].toObject();
        QCOMPARE(entry[QStringLiteral("title")].toString(), QStringLiteral("zhangsan@example.com"));
        QCOMPARE(entry[QStringLiteral("password")].toString(), utf8Arg("新密码 <&>\""));
        QCOMPARE(entry[QStringLiteral("notes")].toString(), utf8Arg("第一行\n第二行"));
        QCOMPARE(entry[QStringLiteral("fields")].toObject().value(utf8Arg("安全问题")).toString(),
                 utf8Arg("母亲的名字"));
        // Times arrive as integer seconds: created 1500000000 and modified 1600000000, and the
        // history version was modified at 1500000000.
        QCOMPARE(entry[QStringLiteral("created")].toInt(), 1500000000);
        QCOMPARE(entry[QStringLiteral("modified")].toInt(), 1600000000);
        const QJsonArray history = entry[QStringLiteral("history")].toArray();
        QCOMPARE(history.size(), 1);
        QCOMPARE(history[0][QStringLiteral("password")].toString(), utf8Arg("旧密码"));
        QCOMPARE(history[0][QStringLiteral("modified")].toInt(), 1500000000);
        // The second mail entry carries an empty password.
        QCOMPARE(mail[1][QStringLiteral("password")].toString(), QString());
        const QJsonArray binned = entriesByGroup.value(utf8Arg("回收站"));
        QCOMPARE(binned.size(), 1);
        QCOMPARE(binned[0][QStringLiteral("password")].toString(), utf8Arg("回收站里的密码"));
    }
};

// No GUI application object is needed, since these tests only run processes and read bytes.
QTEST_GUILESS_MAIN(TestKdbxPeers)
#include "test_kdbx_peers.moc"
