#include "handlers/HealthReport.h"

#include "handlers/MessageService.h"
#include "handlers/SessionGuard.h"
#include "store/CategoryLayout.h"
#include "store/RecordStore.h"
#include "vault/Session.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace norvik {

namespace {

// Every entry of every category with its password; the caller wipes it.
QList<HealthRow> readEntries(QList<HealthEntry>& entries) {
    QList<HealthRow> rows;
    const Session& session = Session::instance();
    const QList<Text> fields{accountFieldName(), passwordFieldName(), noteFieldName(), idFieldName()};
    for (const Text& category : categoryNamesOf(session.userName())) {
        // A table that cannot be read has no entries to report.
        (void)session.store().readAllRecords(category, fields, [&](int position, const std::vector<Text>& values) {
            entries.append({category, values[0], values[1], values[2], std::nullopt, true});
            rows.append({category, values[0], values[2], values[3], position, {}});
        });
    }
    return rows;
}

void wipeEntries(QList<HealthEntry>& entries) {
    for (HealthEntry& entry : entries) {
        wipeText(entry.password);
        wipeText(entry.account);
        wipeText(entry.note);
    }
    entries.clear();
}

}  // namespace

QList<HealthRow> runHealthReport(StrengthCache& estimates) {
    if (!Session::instance().isSignedIn())
        return {};
    QList<HealthEntry> entries;
    QList<HealthRow> all = readEntries(entries);
    // When a password last changed is not recorded yet, so none is called old.
    const HealthOptions options{SessionGuard::instance().options().passwordMaxAgeDays, QDateTime::currentDateTimeUtc()};
    const QList<HealthFinding> findings = checkPasswordHealth(entries, options, estimates);
    wipeEntries(entries);
    QList<HealthRow> rows;
    for (const HealthFinding& finding : findings) {
        if (!finding.hasProblem())
            continue;
        rows.append(std::move(all[finding.entry]));
        rows.last().finding = finding;
    }
    wipeHealthRows(all);
    return rows;
}

bool checkAgainstBreachList(QList<HealthRow>& rows) {
    if (!requireSignedIn())
        return false;
    QString path;
    if (!messages().chooseOpenFile("导入泄露列表"_t, "泄露列表 (*.txt);;所有文件 (*)"_t, path))
        return false;
    QFile list(path);
    if (!list.open(QIODevice::ReadOnly)) {
        messages().showMessage("无法读取泄露列表："_t + fromQString(QDir::toNativeSeparators(path)));
        return false;
    }
    QList<HealthEntry> entries;
    QList<HealthRow> all = readEntries(entries);
    const BreachHashes hashes(entries);
    wipeEntries(entries);
    BreachOutcome found = checkBreachList(list, hashes.hashes());
    if (!found.ok()) {
        messages().showMessage(found.error);
        wipeHealthRows(all);
        return false;
    }
    for (qsizetype n = 0; n < all.size(); ++n) {
        const QByteArray& hash = hashes.hashes()[n];
        const std::int64_t count = hash.isEmpty() ? 0 : found.counts.value(hash);
        auto same = [&](const HealthRow& row) { return row.category == all[n].category && row.id == all[n].id; };
        auto row = std::find_if(rows.begin(), rows.end(), same);
        if (row == rows.end() && count > 0) {
            rows.append(std::move(all[n]));
            rows.last().finding = HealthFinding{};
            rows.last().finding.entry = static_cast<int>(n);
            row = rows.end() - 1;
        }
        if (row != rows.end())
            row->finding.breachCount = count;
    }
    wipeHealthRows(all);
    return true;
}

void wipeHealthRows(QList<HealthRow>& rows) {
    for (HealthRow& row : rows) {
        wipeText(row.category);
        wipeText(row.account);
        wipeText(row.note);
        wipeText(row.id);
    }
    rows.clear();
}

}  // namespace norvik
