// A category table from any bytes: the input is the .edb bytes, the separator line, then the
// .edt bytes. The table is opened under the fixed vault key and every field of every record is
// read, as reloadEntries does. When it opens, the writing operations run as the handlers use
// them (add, overwrite, mark and purge), and the pair is opened again in a second store: what
// the first store holds in memory must be exactly what the files hold.
#include "FuzzSupport.h"

#include "store/SharedState.h"
#include "store/RecordStore.h"

#include <cstdio>
#include <cstdlib>
#include <sodium.h>

using namespace norvik;

namespace {

const Text kFields[] = {"账号"_t, "密码"_t, "备注"_t, "ID"_t};

QList<QList<Text>> readAll(RecordStore& store) {
    QList<QList<Text>> rows;
    if (!store.firstRecord())
        return rows;
    const int count = store.recordCount();
    for (int n = 0; n < count; ++n) {
        QList<Text> row;
        for (const Text& field : kFields)
            row.append(store.readField(field));
        rows.append(row);
        fuzz::require(store.nextRecord().ok(), "nextRecord fails inside the table");
    }
    fuzz::require(store.readField(kFields[0]).isEmpty(), "a field reads past the end");
    fuzz::require(!store.nextRecord().ok(), "nextRecord goes beyond one past the end");
    return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (sodium_init() < 0)
        fuzz::fail("sodium_init");
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype split = input.indexOf(fuzz::kMemoSeparator);
    const QByteArray recordBytes = split < 0 ? input : input.left(split);
    const QByteArray memoBytes = split < 0 ? QByteArray() : input.mid(split + fuzz::kMemoSeparator.size());

    fuzz::clearScratch();
    const Text stem = fuzz::scratchDirectory() + "/t";
    fuzz::writeBytes(stem + ".edb", recordBytes);
    if (split >= 0)
        fuzz::writeBytes(stem + ".edt", memoBytes);

    RecordStore store;
    store.setVaultKey(fuzz::fixedVaultKey());
    // NORVIK_FUZZ_TRACE=1 tells what became of each input (to check that the seeds open).
    static const bool trace = std::getenv("NORVIK_FUZZ_TRACE") != nullptr;
    if (const Outcome opened = store.openTable(stem + ".edb", "t", fuzz::seedTablePassword()); !opened) {
        if (trace)
            std::fprintf(stderr, "refused: %s\n", toQString(opened.text).toUtf8().constData());
        fuzz::require(!opened.text.isEmpty(), "a refused table has no outcome text");
        return 0;
    }
    const QList<QList<Text>> rows = readAll(store);
    if (trace)
        std::fprintf(stderr, "opened: %lld records\n", static_cast<long long>(rows.size()));

    // The handlers' writes. Each may fail on a damaged file; whatever they report, memory and
    // files must agree afterwards.
    bool allWritten = store.addRecord({"a"_t, "p"_t, "n"_t, "1"_t}).ok();
    if (store.firstRecord() && store.recordCount() > 0) {
        allWritten = store.writeField(kFields[0], "账号"_t) && allWritten;
        allWritten = store.writeField(kFields[2], Text(300, 'n')) && allWritten;
    }
    const Text firstId = rows.isEmpty() ? Text("1") : rows.first().at(3);
    (void)store.firstRecord();
    allWritten = store.markDeleted([&] { return store.readField("ID"_t) == firstId; }) && allWritten;
    allWritten = store.purgeDeleted() && allWritten;
    const QList<QList<Text>> held = readAll(store);
    store.closeAllTables();

    RecordStore again;
    again.setVaultKey(fuzz::fixedVaultKey());
    if (!again.openTable(stem + ".edb", "t", fuzz::seedTablePassword())) {
        fuzz::require(!allWritten, "a table that opened and took every write no longer opens");
        return 0;
    }
    fuzz::require(readAll(again) == held, "the files do not hold what the store held in memory");
    return 0;
}
