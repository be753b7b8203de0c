#pragma once
// The entry boxes hold an entry's account, password and note in plain text, so what leaves them
// follows the rules of the copy menu items: copy and cut (Ctrl+C, Ctrl+X, Ctrl+Insert,
// Shift+Delete and the box's own context menu) go through copySecret, with the hint formats and
// the clearing after the wait, at sign-out and at exit. The box's own copy is not virtual, so its
// keys and menu items are caught before it runs. The password box's selection is taken off the
// X11 primary selection as soon as the box publishes it.
class QLineEdit;
class QPlainTextEdit;

namespace norvik {

// Installs the guard on the three boxes; it lives as long as the password box.
void guardEntryBoxes(QLineEdit* accountBox, QLineEdit* passwordBox, QPlainTextEdit* noteBox);

}  // namespace norvik
