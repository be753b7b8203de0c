/*
 * Each function here returns at once; textBefore yields an empty Text.
 */
#include "vault/Categories.h"

namespace norvik {

void reloadCategories(CurrentUserRecord&) {}
void addCategory() {}
void deleteCategory() {}
Text textBefore(const Text&, const Text&, int, bool) { return Text(); }

}  // namespace norvik
