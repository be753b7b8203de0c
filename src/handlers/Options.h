#pragma once
// The window "选项": the signed-in user's options, shown, checked and saved.
class QCheckBox;
class QDialog;
class QLineEdit;

namespace norvik {

struct OptionsControls {
    QDialog* window = nullptr;
    QLineEdit* clipboardSecondsBox = nullptr;  // seconds until the clipboard is cleared, 0 to 3600
    QLineEdit* idleMinutesBox = nullptr;       // minutes until the automatic sign-out, 0 to 1440
    QCheckBox* screenLockBox = nullptr;        // sign out when the screen locks
};

// Fills the window with the signed-in user's options.
void showOptions(const OptionsControls& controls);
// "确定": a value out of range is refused with a message naming the range, the focus goes to
// its box and nothing is written; otherwise the options are saved, take effect and the window
// closes.
void saveOptions(const OptionsControls& controls);

}  // namespace norvik
