/*
 * Stands in for the program's message service during a test. The constructor registers the object
 * through setMessageService and the destructor clears it again, so the object must outlive every
 * box the code under test opens. Each box method records its text first and then asks
 * heldOpenUntilConfirmed whether a box of that kind is held open as a real modal InputBox. If that
 * box was closed without being confirmed, the method returns false before touching its script,
 * which leaves the scripted answer for the next box. Otherwise the answer is taken off the front
 * of that kind's own list, and an empty list, a nullopt or an empty path all read as cancelled.
 */
#include "ScriptedMessageService.h"

#include "ui/InputBox.h"

#include <QTimer>

namespace norvik::test {

bool ScriptedMessageService::heldOpenUntilConfirmed(Box kind, const Text& text) {
    if (!staysOpen.contains(kind))
        return true;
    InputBox box(toQString(text));  // built as every box of ours is, so it is one of our windows
    box.setObjectName(QStringLiteral("ScriptedBox"));
    if (whileOpen)
        QTimer::singleShot(0, &box, [this, kind] { whileOpen(kind); });
    return box.exec() == QDialog::Accepted;
}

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
    // The result is ignored: a message has no answer, so closing it unconfirmed changes nothing
    // for the caller.
    heldOpenUntilConfirmed(Box::Message, message);
}

bool ScriptedMessageService::inputText(const Text& prompt, Text& text) {
    prompts.append(prompt);
    if (!heldOpenUntilConfirmed(Box::Input, prompt))
        return false;
    if (answers_.isEmpty())
        return false;
    // takeFirst consumes the answer only after the box was confirmed, so an answer skipped by an
    // unconfirmed box stays for the next one.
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
    if (!heldOpenUntilConfirmed(Box::Password, prompt))
        return false;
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
    if (!heldOpenUntilConfirmed(Box::YesNo, question))
        return false;
    // An empty yes/no script answers false ("否"); otherwise the first scripted answer is consumed
    // and returned.
    return !yesNoAnswers.isEmpty() && yesNoAnswers.takeFirst();
}

bool ScriptedMessageService::chooseOpenFile(const Text& caption, const Text&, QString& path) {
    fileDialogs.append(caption);
    if (!heldOpenUntilConfirmed(Box::OpenFile, caption))
        return false;
    // An empty script and a scripted "" both end up as an empty answer, which is treated as a
    // cancelled dialog.
    const QString answer = openFileAnswers.isEmpty() ? QString() : openFileAnswers.takeFirst();
    if (answer.isEmpty())
        return false;
    path = answer;
    return true;
}

bool ScriptedMessageService::chooseSaveFile(const Text& caption, const QString&, const Text&, QString& path) {
    fileDialogs.append(caption);
    if (!heldOpenUntilConfirmed(Box::SaveFile, caption))
        return false;
    const QString answer = saveFileAnswers.isEmpty() ? QString() : saveFileAnswers.takeFirst();
    if (answer.isEmpty())
        return false;
    path = answer;
    return true;
}

}  // namespace norvik::test
