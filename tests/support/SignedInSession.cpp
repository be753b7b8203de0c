/*
 * Brings a test to the state of a signed-in user on the real MainWindow, and adds small helpers
 * that read and drive that window's controls. setUp builds the window, names the current user in
 * the shared state, hands the record store a freshly generated vault key and makes the user's
 * folder. It stops at the first failed step, so ready() reports the failure. The helpers go
 * through mainControls() and recordStore(), so they act on whatever window and store are current
 * at the time.
 */
#include "SignedInSession.h"

#include "SetupChecks.h"

#include "crypto/VaultKey.h"
#include "handlers/Controls.h"
#include "store/SharedState.h"
#include "platform/FileSystem.h"
#include "handlers/Categories.h"
#include "handlers/EntryList.h"
#include "store/RecordStore.h"

#include <QListWidget>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTest>

namespace norvik::test {

QList<Text> logMessages() {
    QList<Text> lines;
    const QString all = mainControls().activityLog->toPlainText();
    for (const QString& line : all.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Any line without a leading "[" and a later "]" replaces the whole result with a single
        // marker entry, so a comparison with the expected messages fails and shows that line.
        if (!line.startsWith(QLatin1Char('[')) || line.indexOf(QLatin1Char(']')) < 0)
            return {"malformed line: "_t + fromQString(line)};
        // Everything after the first "]" is kept, including any blank that follows it.
        lines.append(fromQString(line.mid(line.indexOf(QLatin1Char(']')) + 1)));
    }
    return lines;
}

void pickRow(int row) {
    mainControls().entryList->selectRow(row);
    showSelectedEntry();
}

SignedInSession::SignedInSession(const Text& name) : userName(name) {
    ready_ = setUp();
}

bool SignedInSession::setUp() {
    window = std::make_unique<MainWindow>();
    shared().currentUser.userName = userName;
    VaultKey key = VaultKey::generate();
    SETUP_VERIFY(key.isValid());
    recordStore().setVaultKey(std::move(key));
    SETUP_VERIFY(makeDirectory(dir.file(userName)));
    return true;
}

SignedInSession::~SignedInSession() {
    window.reset();
}

Text SignedInSession::tablePath(const Text& fileName) const {
    return dir.file(userName + '/' + fileName);
}

bool SignedInSession::addCategories(const QList<Text>& names) {
    for (const Text& name : names) {
        // scriptInputs replaces the whole script, so each addCategory prompt is answered only with
        // its own name.
        messages.scriptInputs({name});
        addCategory();
        // The name is passed as the failure description, so a failed check reports which category
        // is missing.
        SETUP_VERIFY2(!mainControls().categoryList->findItems(toQString(name), Qt::MatchExactly).isEmpty(),
                      name.constData());
    }
    return true;
}

bool SignedInSession::store(const Text& category, const QList<Text>& values) {
    SETUP_VERIFY(recordStore().selectTable(category));
    SETUP_VERIFY(recordStore().addRecord(values));
    return true;
}

}  // namespace norvik::test
