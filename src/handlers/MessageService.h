#pragma once
// The modal message and input boxes, behind one interface: handlers call it, the windows
// install the real boxes, and tests install a scripted double.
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
};

// The service handlers use; the windows or a test install it.
MessageService& messages();
void setMessageService(MessageService* service);

}  // namespace norvik
