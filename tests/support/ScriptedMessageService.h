#pragma once
// A message service for tests: records every message and answers input boxes from a script.
#include "handlers/MessageService.h"

#include <QList>
#include <functional>
#include <optional>

namespace norvik::test {

class ScriptedMessageService : public MessageService {
public:
    ScriptedMessageService();            // installs itself
    ~ScriptedMessageService() override;  // uninstalls itself

    void showMessage(const Text& message) override;
    bool inputText(const Text& prompt, Text& text) override;

    // The next input boxes answer with these texts in order; nothing means "取消(&C)".
    // When the script runs out, input boxes are cancelled.
    void scriptInputs(QList<std::optional<Text>> answers);
    // Called after each message is recorded (for example to inspect the widgets at that moment).
    std::function<void(const Text&)> onMessage;

    QList<Text> messages;  // every message shown, in order
    QList<Text> prompts;   // every input-box prompt, in order

    // A box of a kind listed in staysOpen is shown as a real modal window of ours (an input box
    // showing its text) and stays open until something closes it, as a box the user walked away
    // from does; closed but not confirmed, it answers as cancelled (a question "否") and its
    // script answer is left for the next box. Boxes are recorded as they open.
    enum class Box { Message, Input, Password, YesNo, OpenFile, SaveFile };
    QList<Box> staysOpen;
    // Called while such a box is open, from its own event loop.
    std::function<void(Box)> whileOpen;

private:
    QList<std::optional<Text>> answers_;
    // False when a box that stays open was closed without being confirmed.
    bool heldOpenUntilConfirmed(Box kind, const Text& text);

    // The boxes of import and export, each answered from its own script in order; when a script
    // runs out the box is cancelled (a question is answered "否").
public:
    bool inputPassword(const Text& prompt, Text& text) override;
    bool askYesNo(const Text& question) override;
    bool chooseOpenFile(const Text& caption, const Text& filter, QString& path) override;
    bool chooseSaveFile(const Text& caption, const QString& suggested, const Text& filter, QString& path) override;

    QList<std::optional<Text>> passwordAnswers;  // nothing: "取消(&C)"
    QList<bool> yesNoAnswers;
    QList<QString> openFileAnswers;  // "": cancelled
    QList<QString> saveFileAnswers;  // "": cancelled
    QList<Text> passwordPrompts;     // every masked prompt, in order
    QList<Text> questions;           // every yes/no question, in order
    QList<Text> fileDialogs;         // the caption of every file dialog, in order
};

}  // namespace norvik::test
