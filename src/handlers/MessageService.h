#pragma once
// The modal message and input boxes, behind one interface: handlers call it, the windows
// install the real boxes, and tests install a scripted double.
//
// How the handlers report failure: they turn the outcome values of the layers below into the
// message boxes and log lines the actions show, as texts; a refusal that a window of ours must
// tell apart comes back to it as an enum of that handler. Nothing above the handlers sees an
// Outcome.
#include "platform/CodePage.h"

namespace norvik {

class MessageService {
public:
    virtual ~MessageService() = default;
    // The standard message box: caption "信息：", one OK button, no icon, modal for the program.
    virtual void showMessage(const Text& message) = 0;
    // The standard input box with caption "请输入："; true and the typed text (possibly empty)
    // when confirmed, false and text untouched when cancelled.
    virtual bool inputText(const Text& prompt, Text& text) = 0;

    // The boxes of import and export.
    // The input box with its edit field masked; as inputText.
    virtual bool inputPassword(const Text& prompt, Text& text) = 0;
    // A yes/no question with caption "信息："; true for yes.
    virtual bool askYesNo(const Text& question) = 0;
    // The platform's dialog to pick an existing file (filter as QFileDialog takes it, e.g.
    // "CSV 文件 (*.csv)"); true and its path when one was chosen.
    virtual bool chooseOpenFile(const Text& caption, const Text& filter, QString& path) = 0;
    // The platform's dialog to name a file to write, starting at suggested; true and its path
    // when one was chosen (the dialog has asked whether to replace an existing file).
    virtual bool chooseSaveFile(const Text& caption, const QString& suggested, const Text& filter, QString& path) = 0;
};

// The service handlers use; the windows or a test install it. While an automatic sign-out
// waits, every box it gives answers as cancelled without showing.
MessageService& messages();
void setMessageService(MessageService* service);

// The check of every action that needs a signed-in user: true when someone is signed in;
// otherwise "请先登录账号！" is shown and it is false.
bool requireSignedIn();

}  // namespace norvik
