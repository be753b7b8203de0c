#include "ScriptedMessageService.h"

namespace norvik::test {

ScriptedMessageService::ScriptedMessageService() {
    setMessageService(this);
}

ScriptedMessageService::~ScriptedMessageService() {
    setMessageService(nullptr);
}

void ScriptedMessageService::showMessage(const Text& message) {
    messages.append(message);
    if (onMessage)
        onMessage(message);
}

bool ScriptedMessageService::inputText(const Text& prompt, Text& text) {
    prompts.append(prompt);
    if (answers_.isEmpty())
        return false;
    const std::optional<Text> answer = answers_.takeFirst();
    if (!answer)
        return false;
    text = *answer;
    return true;
}

void ScriptedMessageService::scriptInputs(QList<std::optional<Text>> answers) {
    answers_ = std::move(answers);
}

}  // namespace norvik::test
