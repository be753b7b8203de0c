#pragma once
// A user signed in on the real MainWindow without the sign-in handler: a temporary program
// directory, a scripted message service, the user's folder and a fresh vault key in the store.
#include "ScriptedMessageService.h"
#include "TempProgramDir.h"

#include "ui/MainWindow.h"

#include <QList>
#include <memory>

namespace norvik::test {

// The messages of MainWindow's log box, each line's "[stamp]" taken off.
QList<Text> logMessages();
// Selects a row of the entry list as the user does, then runs the handler its event runs.
void pickRow(int row);

// Every test starts with QVERIFY(session.ready()); the helpers' results are QVERIFYed too.
class SignedInSession {
public:
    explicit SignedInSession(const Text& userName = "alice");
    ~SignedInSession();

    const Text userName;
    TempProgramDir dir;
    ScriptedMessageService messages;
    std::unique_ptr<MainWindow> window;

    // False (with the failure recorded) when the set-up did not complete.
    bool ready() const { return ready_; }
    // The path of a file in the user's folder.
    Text tablePath(const Text& fileName) const;
    // Adds categories through the menu handler, answering its prompt with each name; false
    // unless every one of them is listed afterwards.
    [[nodiscard]] bool addCategories(const QList<Text>& names);
    // Appends a record to a category's table directly through the store.
    [[nodiscard]] static bool store(const Text& category, const QList<Text>& values);

private:
    bool setUp();
    bool ready_ = false;
};

}  // namespace norvik::test
