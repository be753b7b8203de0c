#include "SignedInSession.h"

#include "crypto/VaultKey.h"
#include "handlers/Controls.h"
#include "store/SharedState.h"
#include "platform/FileSystem.h"
#include "handlers/Categories.h"
#include "handlers/EntryList.h"
#include "store/RecordStore.h"

#include <QPlainTextEdit>
#include <QTableView>
#include <QTest>

namespace norvik::test {

QList<Text> logMessages() {
    QList<Text> lines;
    const QString all = mainControls().activityLog->toPlainText();
    for (const QString& line : all.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!line.startsWith(QLatin1Char('[')) || line.indexOf(QLatin1Char(']')) < 0)
            return {"malformed line: "_t + fromQString(line)};
        lines.append(fromQString(line.mid(line.indexOf(QLatin1Char(']')) + 1)));
    }
    return lines;
}

void pickRow(int row) {
    mainControls().entryList->selectRow(row);
    showSelectedEntry();
}

SignedInSession::SignedInSession(const Text& name) : userName(name) {
    window = std::make_unique<MainWindow>();
    shared().currentUser.userName = userName;
    recordStore().setVaultKey(VaultKey::generate());
    makeDirectory(dir.file(userName));
}

SignedInSession::~SignedInSession() {
    window.reset();
}

Text SignedInSession::tablePath(const Text& fileName) const {
    return dir.file(userName + '/' + fileName);
}

void SignedInSession::addCategories(const QList<Text>& names) {
    for (const Text& name : names) {
        messages.scriptInputs({name});
        addCategory();
    }
}

void SignedInSession::store(const Text& category, const QList<Text>& values) {
    QVERIFY(recordStore().selectTable(category));
    QVERIFY(recordStore().addRecord(values));
}

}  // namespace norvik::test
