/*
 * Writes entries as a UTF-8 CSV file through a fixed buffer. The constructor puts a byte-order
 * mark and the header row into the buffer. Each addRow then quotes four fields into it. Whenever
 * the next piece would not fit, flush writes the buffer to the device and wipes it. ok_ stays
 * false once any device write comes up short, and flush returns it.
 */
#include "transfer/CsvFile.h"

#include "crypto/Secrets.h"
#include "transfer/CsvText.h"

#include <csv.h>
#include <cstring>

namespace norvik {

namespace {

// The writer's own buffer.
constexpr qsizetype kWriteBuffer = 256 * 1024;

}  // namespace

CsvWriter::CsvWriter(QIODevice* device) : device_(device), buffer_(kWriteBuffer, '\0') {
    append("\xEF\xBB\xBF", 3);
    addRow("分类"_t, "账号"_t, "密码"_t, "备注"_t);
    // The header row went through addRow and was counted. Resetting leaves rows_ counting entries
    // only.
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
    csv::wipeString(unicode);
    // Quoted, every quote doubled: at most twice the bytes and the two quotes.
    const qsizetype needed = 2 * utf8.size() + 2;
    if (needed > buffer_.size() - used_)
        flush();
    // After a flush the whole buffer is free, yet a field needing more than kWriteBuffer still
    // fails this test. For example, a 200 KiB field needs 400 KiB + 2.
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
    // In this file append only ever gets the 3-byte mark, a comma or CR LF, so one flush always
    // makes room.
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
