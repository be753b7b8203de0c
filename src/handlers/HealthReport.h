#pragma once
// The report "密码体检" over every category of the signed-in user: each entry with a problem,
// where it is, and what was found. The checks run on a HealthWork; the plain copies handed to it
// are the worker's to wipe.
#include "vault/HealthWork.h"

namespace norvik {

struct HealthRow {
    Text category;
    Text account;
    Text note;
    Text id;
    int position = -1;  // in the category's storage order
    HealthFinding finding;
};

// Every entry being checked, in the order of the category list, and the categories whose table
// could not be read (so were not checked).
struct HealthScope {
    QList<HealthRow> rows;
    QList<Text> unchecked;
};

// Starts the report on work over every entry (scope says which); false while nobody is signed in.
// Estimates kept in the cache make running it again quick.
bool startHealthReport(HealthWork& work, StrengthCache& estimates, HealthScope& scope);
// Once work has finished the report: the entries of scope with a problem (scope is wiped).
QList<HealthRow> healthReportRows(const HealthWork& work, HealthScope& scope);
// "导入泄露列表…": the user chooses a local list of leaked-password hashes and the check starts on
// work. A list that cannot be opened is named in a message. True when the check started.
bool startBreachCheck(HealthWork& work, HealthScope& scope);
// Once work has finished the check: every entry of scope whose password is in the list is marked
// in rows with its count (added when it had no other problem). A bad list shows what is wrong and
// changes nothing. scope is wiped.
void finishBreachCheck(const HealthWork& work, HealthScope& scope, QList<HealthRow>& rows);
// Wipes the rows' texts and empties them.
void wipeHealthRows(QList<HealthRow>& rows);

}  // namespace norvik
