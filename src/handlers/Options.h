#pragma once
// The window "选项": the signed-in user's options, shown, checked and saved.
class QCheckBox;
class QDialog;
class QLabel;
class QLineEdit;

#include <optional>

namespace norvik {

struct OptionsControls {
    QDialog* window = nullptr;
    QLineEdit* clipboardSecondsBox = nullptr;  // seconds until the clipboard is cleared, 0 to 3600
    QLineEdit* idleMinutesBox = nullptr;       // minutes until the automatic sign-out, 0 to 1440
    QCheckBox* screenLockBox = nullptr;        // sign out when the screen locks
    QCheckBox* resumeBox = nullptr;            // come back to the same place after an automatic sign-out
    QCheckBox* trayIconBox = nullptr;          // an icon in the system tray
    QCheckBox* closeToTrayBox = nullptr;       // the close button hides the window in the tray
    QLabel* noTrayLabel = nullptr;             // why the two tray options are greyed
    QLineEdit* passwordAgeBox = nullptr;       // days until the health report calls a password old, 0 to 3650
    QLineEdit* historyMaxBox = nullptr;        // earlier versions kept per entry, 0 to 100
    QLineEdit* binDaysBox = nullptr;           // days a deleted item stays in the recycle bin, 0 to 3650
};

// True when the desktop has a system tray to show an icon in.
bool systemTrayAvailable();
// Tests decide whether there is a tray; nullopt asks the desktop again.
void overrideSystemTrayAvailable(std::optional<bool> available);

// Fills the window with the signed-in user's options; without a tray the tray options are
// greyed and the reason shows.
void showOptions(const OptionsControls& controls);
// The tray icon box was ticked or cleared: the box for closing to the tray follows it.
void trayIconChosen(const OptionsControls& controls);
// "确定": a value out of range is refused with a message naming the range, the focus goes to
// its box and nothing is written; otherwise the options are saved, take effect and the window
// closes. Fewer history versions trim every entry's oldest ones at once. Setting the bin's days
// to 0 while it holds items asks first whether to empty it; "否" saves nothing.
void saveOptions(const OptionsControls& controls);

}  // namespace norvik
