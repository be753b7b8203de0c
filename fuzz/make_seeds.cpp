// Writes the generated seed inputs into fuzz/corpus (the folder given):
//   table/       tables made by the real store under the fixed vault key, shrunk to 512-byte
//                pages (the contents are unchanged, so they open as they are), each as .edb
//                bytes, the separator, .edt bytes
//   credential/  stored values as sealing writes them (cheap parameters) and in the older form,
//                laid out as fuzz_credential reads its input
//   codec/       sealed texts of the older form with their key
#include "FuzzSupport.h"

#include "crypto/CredentialCodec.h"
#include "crypto/CredentialSeal.h"

#include "platform/FileSystem.h"
#include "store/CategoryLayout.h"
#include "store/RecordStore.h"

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
    writeSeed(dir, "legacy-empty-password", credentialInput("", "alice", sealText(sealText("", Text(MasterKey)), "alice")));
    // The default cost is refused by the target before hashing; the parser still sees it.
    writeSeed(dir, "default-cost", credentialInput(password, user,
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
        store.firstRecord();
        if (!store.markDeleted([&] { return store.readField("ID"_t) == id; }) || !store.purgeDeleted())
            fuzz::fail("cannot delete a seed record");
    }
    store.closeAllTables();
    const Text memo = fuzz::scratchDirectory() + "/seed.edt";
    shrink(path);
    shrink(memo);
    writeSeed(outDir, name, bytesOf(path) + fuzz::kMemoSeparator + bytesOf(memo));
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
