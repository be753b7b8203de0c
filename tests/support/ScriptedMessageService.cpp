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

bool ScriptedMessageService::inputPassword(const Text& prompt, Text& text) {
    passwordPrompts.append(prompt);
    if (passwordAnswers.isEmpty())
        return false;
    const std::optional<Text> answer = passwordAnswers.takeFirst();
    if (!answer)
        return false;
    text = *answer;
    return true;
}

bool ScriptedMessageService::askYesNo(const Text& question) {
    questions.append(question);
    return !yesNoAnswers.isEmpty() && yesNoAnswers.takeFirst();
}

bool ScriptedMessageService::chooseOpenFile(const Text& caption, const Text&, QString& path) {
    fileDialogs.append(caption);
    const QString answer = openFileAnswers.isEmpty() ? QString() : openFileAnswers.takeFirst();
    if (answer.isEmpty())
        return false;
    path = answer;
    return true;
}

bool ScriptedMessageService::chooseSaveFile(const Text& caption, const QString&, const Text&, QString& path) {
    fileDialogs.append(caption);
    const QString answer = saveFileAnswers.isEmpty() ? QString() : saveFileAnswers.takeFirst();
    if (answer.isEmpty())
        return false;
    path = answer;
    return true;
}

}  // namespace norvik::test
