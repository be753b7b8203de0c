#include "transfer/CsvFile.h"

#include "store/CategoryLayout.h"
#include "transfer/CsvText.h"

#include <limits>
#include <utility>

namespace norvik {

namespace {

// Longer group names are cut: the name also becomes a file name, which the file system limits.
constexpr qsizetype kMaxCategoryChars = 64;

}  // namespace

CsvEntries::CsvEntries(CsvEntries&& other) noexcept
    : text_(std::move(other.text_)), starts_(std::exchange(other.starts_, {})) {}

CsvEntries& CsvEntries::operator=(CsvEntries&& other) noexcept {
    if (this != &other) {
        clear();
        text_ = std::move(other.text_);
        starts_ = std::exchange(other.starts_, {});
    }
    return *this;
}

CsvEntries::~CsvEntries() {
    clear();
}

QByteArrayView CsvEntries::view(qsizetype entry, Field field) const {
    const size_t index = static_cast<size_t>(entry) * kFields + field;
    const qsizetype start = starts_[index];
    const qsizetype end = index + 1 < starts_.size() ? qsizetype{starts_[index + 1]} : text_.size();
    return QByteArrayView(text_).sliced(start, end - start);
}

CsvEntry CsvEntries::at(qsizetype entry) const {
    return {text(entry, Category), text(entry, Account), text(entry, Password), text(entry, Note)};
}

void CsvEntries::reserve(qsizetype textBytes, qsizetype entries) {
    if (textBytes > text_.capacity()) {
        Text larger;
        larger.reserve(textBytes);
        larger.append(QByteArrayView(text_));
        wipeText(text_);
        text_ = std::move(larger);
    }
    starts_.reserve(static_cast<size_t>(entries) * kFields);
}

bool CsvEntries::append(QByteArrayView category, QByteArrayView account, QByteArrayView password, QByteArrayView note) {
    const qsizetype total = category.size() + account.size() + password.size() + note.size();
    // Offsets are 32 bits: the limit on a file's size keeps its text far below this.
    if (text_.size() + total > qsizetype{std::numeric_limits<quint32>::max()})
        return false;
    for (const QByteArrayView field : {category, account, password, note}) {
        starts_.push_back(static_cast<quint32>(text_.size()));
        csv::appendWiping(text_, field);
    }
    return true;
}

void CsvEntries::clear() {
    wipeText(text_);
    text_ = Text();
    starts_ = {};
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

}  // namespace norvik
