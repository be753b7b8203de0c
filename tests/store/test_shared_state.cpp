/*
 * Checks the process-wide state returned by shared(): after initSharedState() every field holds
 * its start value, and releaseSharedState() brings a filled state back to those same values.
 */
#include "store/SharedState.h"

#include <QTest>

using namespace norvik;

class SharedStateTest : public QObject {
    Q_OBJECT
private slots:
    void startValues() {
        initSharedState();
        const SharedState& s = shared();
        QVERIFY(s.currentUser.userName.isEmpty());
        QVERIFY(s.currentUser.storedCredential.isEmpty());
        QVERIFY(s.entryCache.empty());
        QCOMPARE(s.accountWindowMode, 0);
        // Each schema field starts with no name and type 0, yet still carries a text limit of 20.
        for (const FieldDef& f : s.categorySchema) {
            QVERIFY(f.name.isEmpty());
            QCOMPARE(f.type, 0);
            QCOMPARE(f.maxTextLength, 20);
        }
    }

    void releaseWipesEverything() {
        SharedState& s = shared();
        s.currentUser = {"alice", "NV2$..."};
        s.entryCache.push_back({"acc", "secret", "note", "1700000000007"});
        s.categorySchema[0] = {"账号"_t, 10, 30};
        s.accountWindowMode = 1;
        // s is a reference to the object shared() returns, so the checks below read the released
        // state itself.
        releaseSharedState();
        QVERIFY(s.currentUser.userName.isEmpty());
        QVERIFY(s.currentUser.storedCredential.isEmpty());
        QVERIFY(s.entryCache.empty());
        QCOMPARE(s.categorySchema[0].maxTextLength, 20);
        QCOMPARE(s.accountWindowMode, 0);
    }
};

QTEST_GUILESS_MAIN(SharedStateTest)
#include "test_shared_state.moc"
