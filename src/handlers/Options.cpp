/*
 * Fills the options window from the session guard's options, checks and saves what the user typed,
 * and lets tests force whether a system tray exists. saveOptions checks each box in turn and stops
 * at the first refusal, leaving focus on that box. It writes the user's options file, and only
 * after that applies them to the guard and trims history. Any box beyond clipboard seconds, idle
 * minutes and screen lock may be missing from the window; the value stored before is then kept.
 */
#include "handlers/Options.h"

#include "handlers/ActivityLog.h"
#include "handlers/Controls.h"
#include "handlers/MessageService.h"
#include "handlers/SessionGuard.h"
#include "store/SharedState.h"
#include "store/UserRegistry.h"
#include "vault/EntryHistory.h"
#include "vault/RecycleBin.h"
#include "vault/Session.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QSystemTrayIcon>

#include <optional>

namespace norvik {

namespace {

// A whole number from 0 to max typed into box (blanks around it allowed).
std::optional<int> numberIn(const QLineEdit* box, int max) {
    const QString text = box->text().trimmed();
    // More than nine characters is refused before toInt, so every accepted value fits an int;
    // leading zeros count, so "0000000005" is refused.
    if (text.isEmpty() || text.size() > 9)
        return std::nullopt;
    // Only ASCII digits pass, so "-1", "+5" or "1 0" are refused.
    for (const QChar ch : text)
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            return std::nullopt;
    const int number = text.toInt();
    // With max 3600, "3600" is accepted and "3601" gives nullopt.
    return number <= max ? std::optional<int>(number) : std::nullopt;
}

std::optional<bool>& trayOverride() {
    // While empty, the platform's own answer is used; overrideSystemTrayAvailable sets or clears
    // it.
    static std::optional<bool> available;
    return available;
}

void refuse(QLineEdit* box, const Text& message) {
    messages().showMessage(message);
    // Focusing and selecting the box lets the user type over the refused value at once.
    box->setFocus();
    box->selectAll();
}

// The number in box, or before when the window has no such box; nullopt (with the refusal
// shown) when it is out of range.
std::optional<int> checkedNumber(QLineEdit* box, int max, int before, const Text& refusal) {
    // A missing box keeps the stored value unchecked against max.
    if (!box)
        return before;
    const std::optional<int> number = numberIn(box, max);
    if (!number)
        refuse(box, refusal);
    return number;
}

// Deletes skip the bin from now on: what it holds goes for good, or nothing is saved.
bool binMayBeSkipped(QLineEdit* box, const Text& userName) {
    const RecordStore& store = Session::instance().store();
    const int items = binItemCount(store, userName);
    // An empty bin has nothing to lose, so no question is asked.
    if (items == 0)
        return true;
    if (!messages().askYesNo("回收站里还有 "_t + Text::number(items) + " 项。清空回收站并从此直接删除吗？"_t)) {
        box->setFocus();
        // Declining keeps the window open and saves nothing.
        return false;
    }
    // If emptying fails, its outcome text is shown and nothing is saved.
    if (const Outcome emptied = deleteBinItems(store, userName, {}); !emptied) {
        refuse(box, emptied.text);
        return false;
    }
    return true;
}

}  // namespace

bool systemTrayAvailable() {
    return trayOverride().value_or(QSystemTrayIcon::isSystemTrayAvailable());
}

void overrideSystemTrayAvailable(std::optional<bool> available) {
    trayOverride() = available;
}

void showOptions(const OptionsControls& controls) {
    const UserOptions& options = SessionGuard::instance().options();
    controls.clipboardSecondsBox->setText(QString::number(options.clipboardClearSeconds));
    controls.idleMinutesBox->setText(QString::number(options.idleSignOutMinutes));
    controls.screenLockBox->setChecked(options.signOutOnScreenLock);
    if (controls.passwordAgeBox)
        controls.passwordAgeBox->setText(QString::number(options.passwordMaxAgeDays));
    if (controls.historyMaxBox)
        controls.historyMaxBox->setText(QString::number(options.historyMax));
    if (controls.binDaysBox)
        controls.binDaysBox->setText(QString::number(options.binDays));
    if (controls.resumeBox)
        controls.resumeBox->setChecked(options.resumeAfterSignOut);
    // The tray part needs both boxes; with either missing, none of it is shown.
    if (!controls.trayIconBox || !controls.closeToTrayBox)
        return;
    controls.trayIconBox->setChecked(options.trayIcon);
    controls.closeToTrayBox->setChecked(options.closeToTray);
    const bool tray = systemTrayAvailable();
    controls.trayIconBox->setEnabled(tray);
    // Close-to-tray is enabled only while a tray exists and the icon is checked.
    controls.closeToTrayBox->setEnabled(tray && options.trayIcon);
    if (controls.noTrayLabel)
        controls.noTrayLabel->setVisible(!tray);
}

void trayIconChosen(const OptionsControls& controls) {
    // Hiding to the tray needs the icon to come back by.
    if (controls.trayIconBox && controls.closeToTrayBox)
        controls.closeToTrayBox->setEnabled(systemTrayAvailable() && controls.trayIconBox->isChecked());
}

void saveOptions(const OptionsControls& controls) {
    if (!requireSignedIn())
        return;
    const Text userName = shared().currentUser.userName;
    UserOptions options;
    const std::optional<int> seconds = numberIn(controls.clipboardSecondsBox, UserOptions::kMaxClipboardClearSeconds);
    if (!seconds) {
        refuse(controls.clipboardSecondsBox, "清除剪贴板的秒数须为 0 到 3600 之间的整数！"_t);
        return;
    }
    const std::optional<int> minutes = numberIn(controls.idleMinutesBox, UserOptions::kMaxIdleSignOutMinutes);
    if (!minutes) {
        refuse(controls.idleMinutesBox, "自动注销的分钟数须为 0 到 1440 之间的整数！"_t);
        return;
    }
    const UserOptions& before = SessionGuard::instance().options();
    std::optional<int> days = before.passwordMaxAgeDays;
    // The assignment sits inside the condition: with the box present, days takes the parsed value,
    // which may be nullopt; without it, days keeps the stored value.
    if (controls.passwordAgeBox && !(days = numberIn(controls.passwordAgeBox, UserOptions::kMaxPasswordAgeDays))) {
        refuse(controls.passwordAgeBox, "旧密码的天数须为 0 到 3650 之间的整数！"_t);
        return;
    }
    const std::optional<int> versions = checkedNumber(controls.historyMaxBox, UserOptions::kMaxHistoryVersions,
                                                      before.historyMax, "历史版本数须为 0 到 100 之间的整数！"_t);
    if (!versions)
        return;
    const std::optional<int> binDays = checkedNumber(controls.binDaysBox, UserOptions::kMaxBinDays, before.binDays,
                                                     "回收站保留天数须为 0 到 3650 之间的整数！"_t);
    // The question comes only when the bin goes from kept to skipped: stored 30 with 0 typed asks,
    // while stored 0 with 0 typed does not.
    if (!binDays || (*binDays == 0 && before.binDays != 0 && !binMayBeSkipped(controls.binDaysBox, userName)))
        return;
    options.clipboardClearSeconds = *seconds;
    options.idleSignOutMinutes = *minutes;
    options.passwordMaxAgeDays = *days;
    options.historyMax = *versions;
    options.binDays = *binDays;
    options.signOutOnScreenLock = controls.screenLockBox->isChecked();
    options.resumeAfterSignOut = controls.resumeBox ? controls.resumeBox->isChecked() : before.resumeAfterSignOut;
    // Without a tray the greyed boxes show what is stored, and it stays stored.
    options.trayIcon = controls.trayIconBox ? controls.trayIconBox->isChecked() : before.trayIcon;
    // Close-to-tray is stored false whenever the tray icon is off, whatever its box shows.
    options.closeToTray =
        options.trayIcon && (controls.closeToTrayBox ? controls.closeToTrayBox->isChecked() : before.closeToTray);
    if (!writeUserOptions(userName, options)) {
        // The window stays open with what the user typed.
        messages().showMessage("选项无法保存：无法写入 UserConfig.ini！"_t);
        return;
    }
    const int historyBefore = before.historyMax;  // before is the guard's, replaced by apply
    SessionGuard::instance().apply(options);
    // Trimmed only once the lower limit is saved: a save that fails must not have cost versions.
    if (options.historyMax != historyBefore)
        if (const Outcome trimmed = Session::instance().store().trimHistory(options.historyMax); !trimmed)
            appendLog(trimmed.text);
    // The window closes only after a successful save.
    if (controls.window)
        controls.window->accept();
}

}  // namespace norvik
