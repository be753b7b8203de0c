#include "SignedInSession.h"

#include "accounts/VaultKey.h"
#include "app/SharedState.h"
#include "platform/FileSystem.h"
#include "vault/Categories.h"
#include "vault/RecordStore.h"

#include <QTest>

namespace norvik::test {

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
