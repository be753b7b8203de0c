// Any bytes as a password file to import. Beyond "no crash" within the limits, the reader's
// promises are checked: nothing of a refused file is kept, every group becomes a name the
// category rules accept, and what Norvik writes of the entries reads back as Norvik's own layout
// with the same entries.
#include "FuzzSupport.h"

#include "store/CategoryLayout.h"
#include "transfer/CsvFile.h"

#include <QBuffer>

using namespace norvik;

namespace {

// Small limits, so that every limit is within the fuzzer's reach.
CsvLimits smallLimits() {
    CsvLimits limits;
    limits.fileBytes = 64 * 1024;
    limits.rows = 200;
    limits.fieldBytes = 4 * 1024;
    return limits;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray file(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const CsvReadResult read = readPasswordCsv(file, smallLimits());
    if (read.problem != CsvReadResult::Problem::None) {
        fuzz::require(read.entries.isEmpty() && read.withoutAccountOrPassword == 0 && read.notLogins == 0,
                      "a refused file kept something");
        return 0;
    }
    fuzz::require(read.entries.size() <= smallLimits().rows, "more entries than the row limit");

    QBuffer written;
    written.open(QIODevice::WriteOnly);
    {
        CsvWriter writer(&written);
        for (qsizetype i = 0; i < read.entries.size(); ++i) {
            const CsvEntry entry = read.entries.at(i);
            fuzz::require(isValidCategoryName(categoryNameFor(entry.category)), "a group made an invalid name");
            fuzz::require(!entry.account.isEmpty() || !entry.password.isEmpty(),
                          "an entry without account and password");
            writer.addRow(categoryNameFor(entry.category), entry.account, entry.password, entry.note);
        }
        fuzz::require(writer.flush(), "the writer failed on a buffer");
    }
    CsvLimits roomy;
    roomy.fieldBytes = roomy.fileBytes;
    const CsvReadResult again = readPasswordCsv(written.data(), roomy);
    fuzz::require(again.problem == CsvReadResult::Problem::None && again.format == CsvFormat::Norvik,
                  "what Norvik writes does not read as Norvik's layout");
    fuzz::require(again.entries.size() == read.entries.size(), "written entries do not read back");
    for (qsizetype i = 0; i < read.entries.size(); ++i) {
        const CsvEntry before = read.entries.at(i), after = again.entries.at(i);
        fuzz::require(after.category == categoryNameFor(before.category) && after.account == before.account &&
                          after.password == before.password && after.note == before.note,
                      "a written entry reads back changed");
    }
    return 0;
}
