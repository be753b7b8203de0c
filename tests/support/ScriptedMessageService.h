#pragma once
// A message service for tests: records every message and answers input boxes from a script.
#include "handlers/MessageService.h"

#include <QList>
#include <functional>
#include <optional>

namespace norvik::test {

class ScriptedMessageService : public MessageService {
public:
    ScriptedMessageService();   // installs itself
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

private:
    QList<std::optional<Text>> answers_;
};

}  // namespace norvik::test
