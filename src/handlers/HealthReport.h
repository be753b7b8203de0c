#pragma once
// The report "密码体检" over every category of the signed-in user: each entry with a problem,
// where it is, and what was found. No password is kept: the plain copies read for a check are
// wiped before it returns.
#include "vault/PasswordHealth.h"

namespace norvik {

struct HealthRow {
    Text category;
    Text account;
    Text note;
    Text id;
    int position = -1;  // in the category's storage order
    HealthFinding finding;
};

// The entries with a problem, in the order of the category list; nothing while nobody is
// signed in. Estimates kept in the cache make running it again quick.
QList<HealthRow> runHealthReport(StrengthCache& estimates);
// "导入泄露列表…": the user chooses a local list of leaked-password hashes, and every entry whose
// password is in it is marked with its count (added to rows when it had no other problem). A bad
// list shows what is wrong and changes nothing. True when a list was checked.
bool checkAgainstBreachList(QList<HealthRow>& rows);
// Wipes the rows' texts and empties them.
void wipeHealthRows(QList<HealthRow>& rows);

}  // namespace norvik
