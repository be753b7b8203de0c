#pragma once
// A category's table pair in its user's folder: made with its rollback, and taken away again.
#include "platform/Outcome.h"

namespace norvik {

class RecordStore;

// Makes the pair of category name in directory (the user's folder, "" when the user has none),
// protected by password from the start so a crash never leaves a table that cannot open, and
// opens it under its name: it becomes the current table. On failure no file of it is left behind
// and the outcome's text says why. The name must be a valid category name.
Outcome createCategoryTable(RecordStore& store, const Text& directory, const Text& name, const Text& password);

// Closes the category's table, found by its full path (an empty name would otherwise close
// whichever table is current), and deletes its pair.
void removeCategoryTable(RecordStore& store, const Text& directory, const Text& name);

}  // namespace norvik
