/*
 * Reads every entry of the signed-in user's categories into plain copies for a HealthWork, while
 * keeping one HealthScope row per entry at the same index. Once the work finishes, findings and
 * breach counts are mapped back to rows through that shared index. A start call must come before
 * the matching finish call, and each start first wipes whatever an earlier run left in scope.
 */
#include "handlers/HealthReport.h"

#include "handlers/MessageService.h"
#include "handlers/SessionGuard.h"
#include "platform/Clock.h"
#include "store/CategoryLayout.h"
#include "store/RecordStore.h"
#include "vault/Session.h"

#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <algorithm>

namespace norvik {

namespace {

// Every entry of every category with its password, for the worker; where each is into scope.
QList<HealthEntry> readEntries(HealthScope& scope) {
    QList<HealthEntry> entries;
    const Session& session = Session::instance();
    // The visitor relies on this order: values[0] account, values[1] password, values[2] note,
    // values[3] ID.
    const QList<Text> fields{accountFieldName(), passwordFieldName(), noteFieldName(), idFieldName()};
    for (const Text& category : categoryNamesOf(session.userName())) {
        // Each visit appends to entries and scope.rows together, so index n in the worker's list
        // is index n in scope.rows.
        const auto visit = [&](int position, const std::vector<Text>& values, const RecordTimes& times) {
            // Only a time seen happening can make a password old.
            entries.append({category, values[0], values[1], values[2],
                            QDateTime::fromSecsSinceEpoch(times.passwordChanged, QTimeZone::utc()),
                            times.passwordChangedEstimated || times.passwordChanged == 0});
            scope.rows.append({category, values[0], values[2], values[3], position, {}});
        };
        if (!session.store().readAllRecords(category, fields, visit))
            scope.unchecked.append(category);
    }
    return entries;
}

void wipeScope(HealthScope& scope) {
    wipeHealthRows(scope.rows);
    for (Text& name : scope.unchecked)
        wipeText(name);
    scope.unchecked.clear();
}

}  // namespace

bool startHealthReport(HealthWork& work, StrengthCache& estimates, HealthScope& scope) {
    wipeScope(scope);
    if (!Session::instance().isSignedIn())
        return false;
    // The current time is taken in UTC, to compare with change times read as UTC above.
    const HealthOptions options{SessionGuard::instance().options().passwordMaxAgeDays, currentLocalTime().toUTC()};
    return work.startReport(readEntries(scope), options, estimates);
}

QList<HealthRow> healthReportRows(const HealthWork& work, HealthScope& scope) {
    QList<HealthRow> rows;
    for (const HealthFinding& finding : work.findings()) {
        // Findings without a problem, or pointing past scope.rows, add nothing.
        if (!finding.hasProblem() || finding.entry >= scope.rows.size())
            continue;
        // The row is moved out, so its texts leave scope; what remains is wiped below.
        // scope.unchecked is left untouched for the caller.
        rows.append(std::move(scope.rows[finding.entry]));
        rows.last().finding = finding;
    }
    wipeHealthRows(scope.rows);
    return rows;
}

bool startBreachCheck(HealthWork& work, HealthScope& scope) {
    wipeScope(scope);
    if (!requireSignedIn())
        return false;
    QString path;
    if (!messages().chooseOpenFile("导入泄露列表"_t, "泄露列表 (*.txt);;所有文件 (*)"_t, path))
        return false;
    auto list = std::make_unique<QFile>(path);
    if (!list->open(QIODevice::ReadOnly)) {
        messages().showMessage("无法读取泄露列表："_t + fromQString(QDir::toNativeSeparators(path)));
        return false;
    }
    // The opened file is handed over to the work, which owns it from here.
    return work.startBreachCheck(readEntries(scope), std::move(list));
}

void finishBreachCheck(const HealthWork& work, HealthScope& scope, QList<HealthRow>& rows) {
    if (!work.breachError().isEmpty())
        messages().showMessage(work.breachError());
    const QList<std::int64_t>& counts = work.breachCounts();
    // Counts and scope.rows share indexes; the loop stops at the shorter list.
    for (qsizetype n = 0; n < counts.size() && n < scope.rows.size(); ++n) {
        const HealthRow& entry = scope.rows[n];
        // A report row is found by category and ID, since it carries no breach index; for example,
        // entry n with count 3 already in rows just gets breachCount 3.
        auto same = [&](const HealthRow& row) { return row.category == entry.category && row.id == entry.id; };
        auto row = std::find_if(rows.begin(), rows.end(), same);
        if (row == rows.end() && counts[n] > 0) {
            rows.append(std::move(scope.rows[n]));
            // A fresh finding, so the added row shows only the breach, with entry set to n.
            rows.last().finding = HealthFinding{};
            rows.last().finding.entry = static_cast<int>(n);
            row = rows.end() - 1;
        }
        if (row != rows.end())
            row->finding.breachCount = counts[n];
    }
    // Wipes both the moved-from rows and the ones that were never used.
    wipeScope(scope);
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
