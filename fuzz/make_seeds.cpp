// Writes the generated seed inputs into fuzz/corpus (the folder given):
//   table/       tables made by the real store under the fixed vault key, shrunk to 512-byte
//                pages (the contents are unchanged, so they open as they are), each as .edb
//                bytes, the separator, .edt bytes
//   credential/  stored values as sealing writes them (cheap parameters) and in the older form,
//                laid out as fuzz_credential reads its input
//   codec/       sealed texts of the older form with their key
//   kdbx/        a KDBX 4 file written by the engine (password "fuzz", tiny Argon2id cost) behind
//                a 0 byte, and inner XML with protected values behind a 1 byte, as fuzz_kdbx reads
#include "FuzzSupport.h"

#include "crypto/CredentialCodec.h"
#include "crypto/CredentialSeal.h"

#include "crypto/ForeignCiphers.h"
#include "platform/FileSystem.h"
#include "store/CategoryLayout.h"
#include "store/RecordStore.h"
#include "transfer/Kdbx.h"

#include <QDir>
#include <QFile>
#include <cstdio>
#include <sodium.h>
#include <sqlite3.h>

using namespace norvik;

namespace {

std::vector<FieldDef> schema() {
    return categoryFields();
}

void shrink(const Text& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open(nativePath(path).toUtf8().constData(), &db) != SQLITE_OK ||
        sqlite3_exec(db, "PRAGMA page_size=512; VACUUM;", nullptr, nullptr, nullptr) != SQLITE_OK)
        fuzz::fail("cannot shrink a seed table");
    sqlite3_close(db);
}

QByteArray bytesOf(const Text& path) {
    QFile file(nativePath(path));
    if (!file.open(QIODevice::ReadOnly))
        fuzz::fail("cannot read a seed table");
    return file.readAll();
}

void writeSeed(const QString& dir, const char* name, const QByteArray& bytes) {
    QDir().mkpath(dir);
    QFile out(QDir(dir).filePath(QString::fromLatin1(name)));
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        fuzz::fail("cannot write a seed");
}

// A string as FuzzedDataProvider::ConsumeRandomLengthString reads it: a backslash doubled, and
// a backslash followed by another byte ends it.
QByteArray providerString(const QByteArray& text) {
    QByteArray out = text;
    out.replace("\\", "\\\\");
    return out + "\\x";
}

// fuzz_credential's layout: password, user name, the value; then, read from the end, the byte
// that alters one character and the position of that character.
QByteArray credentialInput(const Text& password, const Text& user, const Text& value) {
    return providerString(password) + providerString(user) + value + QByteArray("\x21\x05\x00", 3);
}

void makeCredentialSeeds(const QString& dir) {
    const Text user = "王綸"_t;
    const Text password = "密码 pw"_t;
    // The target opens values at the cheapest cost libsodium allows, so the seeds are sealed so.
    setPwhashParamsForTest(PwhashParams{1, 8192});
    const Text current = sealVaultKey(password, user, fuzz::fixedVaultKey(), PwhashParams{1, 8192});
    resetPwhashParamsForTest();
    const Text legacy = sealText(sealText(password, Text(MasterKey)), user);
    if (current.isEmpty())
        fuzz::fail("cannot seal a seed credential");
    writeSeed(dir, "current", credentialInput(password, user, current));
    writeSeed(dir, "current-wrong-password", credentialInput("x", user, current));
    writeSeed(dir, "legacy", credentialInput(password, user, legacy));
    writeSeed(dir, "legacy-empty-password",
              credentialInput("", "alice", sealText(sealText("", Text(MasterKey)), "alice")));
    // The default cost is refused by the target before hashing; the parser still sees it.
    writeSeed(dir, "default-cost",
              credentialInput(
                  password, user,
                  "NV2$3$134217728$00112233445566778899aabbccddeeff$000102030405060708090a0b0c0d0e0f1011121314151617$"
                  "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f000102030405060708090a0b0c0d0e0f"));
}

void makeCodecSeeds(const QString& dir) {
    writeSeed(dir, "sealed", providerString("alice") + sealText("secret", "alice"));
    writeSeed(dir, "sealed-gbk", providerString("用户"_t) + sealText("密码"_t, "用户"_t));
    writeSeed(dir, "odd-and-lenient", providerString("k") + "4g1G10af" + keyTag("k"));
}

void makeSeed(const QString& outDir, const char* name, const QList<QList<Text>>& records, bool deleteFirst) {
    fuzz::clearScratch();
    const Text path = fuzz::scratchDirectory() + "/seed.edb";
    RecordStore store;
    store.setVaultKey(fuzz::fixedVaultKey());
    if (!store.createTable(path, schema()) || !store.openTable(path, "seed", Text()) ||
        !store.setTablePassword(fuzz::seedTablePassword()))
        fuzz::fail("cannot make a seed table");
    for (const QList<Text>& r : records)
        if (!store.addRecord(r))
            fuzz::fail("cannot add a seed record");
    if (deleteFirst && !records.isEmpty()) {
        const Text id = records.first().at(3);
        (void)store.firstRecord();
        if (!store.markDeleted([&] { return store.readField("ID"_t) == id; }) || !store.purgeDeleted())
            fuzz::fail("cannot delete a seed record");
    }
    store.closeAllTables();
    const Text memo = fuzz::scratchDirectory() + "/seed.edt";
    shrink(path);
    shrink(memo);
    writeSeed(outDir, name, bytesOf(path) + fuzz::kMemoSeparator + bytesOf(memo));
}

// The XML of a KDBX 4 file with its protected values under the ChaCha20 inner stream of the
// key fuzz_kdbx uses (64 bytes of 0x5a), in document order.
QByteArray innerXml(bool withHistory) {
    const QByteArray key(64, '\x5a');
    const SecretBuffer digest = foreign::sha512Secret(reinterpret_cast<const unsigned char*>(key.constData()), 64);
    foreign::StreamCipher stream(foreign::StreamCipher::Kind::ChaCha20, digest.data(),
                                 QByteArray(reinterpret_cast<const char*>(digest.data()) + 32, 12));
    auto protect = [&](const char* utf8) {
        QByteArray bytes(utf8);
        stream.apply(bytes);
        return bytes.toBase64();
    };
    QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?><KeePassFile><Meta>"
        "<Generator>seed</Generator><RecycleBinEnabled>True</RecycleBinEnabled><RecycleBinUUID>"
        "BwcHBwcHBwcHBwcHBwcHBw==</RecycleBinUUID></Meta><Root><Group><UUID>AQEBAQEBAQEBAQEBAQEBAQ==</UUID>"
        "<Name>根</Name><Entry><UUID>AgICAgICAgICAgICAgICAg==</UUID><Times><CreationTime>"
        "2020-09-13T12:26:40Z</CreationTime><LastModificationTime>AOVXtA4AAAA=</LastModificationTime>"
        "</Times><String><Key>Title</Key><Value>邮箱</Value></String><String><Key>UserName</Key>"
        "<Value>zhang</Value></String><String><Key>Password</Key><Value Protected=\"True\">";
    xml += protect("密码一");
    xml += "</Value></String><String><Key>安全问题</Key><Value Protected=\"True\">";
    xml += protect("答案");
    xml += "</Value></String><Binary><Key>附件.txt</Key><Value Ref=\"0\"/></Binary>";
    if (withHistory) {
        xml += "<History><Entry><UUID>AgICAgICAgICAgICAgICAg==</UUID><String><Key>Password</Key>"
               "<Value Protected=\"True\">";
        xml += protect("旧密码");
        xml += "</Value></String></Entry></History>";
    }
    xml += "</Entry><Group><UUID>BwcHBwcHBwcHBwcHBwcHBw==</UUID><Name>回收站</Name><Entry><String><Key>Password</Key>"
           "<Value Protected=\"True\">";
    xml += protect("删掉的");
    xml += "</Value></String></Entry></Group></Group><DeletedObjects/></Root></KeePassFile>";
    return xml;
}

void makeKdbxSeeds(const QString& dir) {
    kdbx::Database database;
    database.root.name = "张三"_t;
    kdbx::Entry entry;
    entry.title = entry.userName = "zhang@example.com"_t;
    entry.password = "新密码"_t;
    entry.notes = "备注"_t;
    entry.fields = {{"问题"_t, "答案"_t, true}};
    kdbx::Entry earlier = entry;
    earlier.password = "旧密码"_t;
    entry.history = {earlier};
    kdbx::Group mail;
    mail.name = "邮箱"_t;
    mail.entries = {entry};
    kdbx::Group bin;
    bin.name = "回收站"_t;
    bin.isRecycleBin = true;
    bin.entries = {earlier};
    database.root.groups = {mail, bin};
    kdbx::Credentials credentials;
    credentials.password = Text("fuzz");
    kdbx::WriteOptions cheap;
    cheap.argon2Passes = 1;
    cheap.argon2MemoryBytes = 64 * 1024;
    cheap.argon2Parallelism = 1;
    QByteArray file;
    if (!kdbx::write(database, credentials, cheap, file))
        fuzz::fail("cannot write a seed KDBX file");
    writeSeed(dir, "file-v4", QByteArray(1, '\0') + file);
    writeSeed(dir, "xml", QByteArray(1, '\1') + innerXml(false));
    writeSeed(dir, "xml-history", QByteArray(1, '\1') + innerXml(true));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || sodium_init() < 0) {
        std::fprintf(stderr, "usage: make_seeds <fuzz/corpus>\n");
        return 2;
    }
    const QDir corpus(QString::fromLocal8Bit(argv[1]));
    makeCredentialSeeds(corpus.filePath(QStringLiteral("credential")));
    makeCodecSeeds(corpus.filePath(QStringLiteral("codec")));
    makeKdbxSeeds(corpus.filePath(QStringLiteral("kdbx")));
    const QString outDir = corpus.filePath(QStringLiteral("table"));
    makeSeed(outDir, "empty", {}, false);
    makeSeed(outDir, "one", {{"alice"_t, "secret"_t, "备注"_t, "1700000000007"_t}}, false);
    makeSeed(outDir, "three-one-deleted",
             {{"a"_t, "b"_t, "c"_t, "1700000000001"_t},
              {"工商银行"_t, Text(30, 'p'), Text(200, 'n'), "1700000000002"_t},
              {""_t, ""_t, ""_t, "1700000000003"_t}},
             true);
    return 0;
}
