/*
 * Each function returns at once, with false or an empty Text.
 */
#include "vault/EntryEditing.h"

namespace norvik {

void addEntry() {}
void modifyEntry() {}
void deleteEntry() {}
bool selectedEntryMatches() { return false; }
Text makeEntryId(int) { return Text(); }

}  // namespace norvik
