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

class SignedInSession {
public:
    explicit SignedInSession(const Text& userName = "alice");
    ~SignedInSession();

    const Text userName;
    TempProgramDir dir;
    ScriptedMessageService messages;
    std::unique_ptr<MainWindow> window;

    // The path of a file in the user's folder.
    Text tablePath(const Text& fileName) const;
    // Adds categories through the menu handler, answering its prompt with each name.
    void addCategories(const QList<Text>& names);
    // Appends a record to a category's table directly through the store.
    static void store(const Text& category, const QList<Text>& values);
};

}  // namespace norvik::test
