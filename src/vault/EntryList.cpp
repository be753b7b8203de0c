/*
 * Each function here returns at once, without reading or changing any state.
 */
#include "vault/EntryList.h"

namespace norvik {

void reloadEntries(const Text&, bool) {}
void showSelectedEntry() {}
void copyAccount() {}
void copyPassword() {}
void copyNote() {}
void showPasswords() {}
void hidePasswords() {}
void chooseCategoryFromList() {}
void chooseCategoryFromBox() {}

}  // namespace norvik
