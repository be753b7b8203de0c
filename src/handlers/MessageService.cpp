#include "handlers/MessageService.h"

#include "handlers/OwnWindows.h"
#include "vault/Session.h"

#include <QtGlobal>

namespace norvik {

namespace {
MessageService*& installed() {
    static MessageService* service = nullptr;
    return service;
}

// Every box answered as cancelled without being shown.
class CancelledBoxes : public MessageService {
public:
    void showMessage(const Text&) override {}
    bool inputText(const Text&, Text&) override { return false; }
    bool inputPassword(const Text&, Text&) override { return false; }
    bool askYesNo(const Text&) override { return false; }
    bool chooseOpenFile(const Text&, const Text&, QString&) override { return false; }
    bool chooseSaveFile(const Text&, const QString&, const Text&, QString&) override { return false; }
};
}  // namespace

MessageService& messages() {
    Q_ASSERT_X(installed(), "messages", "no MessageService installed");
    // A handler whose box an automatic sign-out closed may ask again (a name refused, the prompt
    // comes back): the answer is a cancel at once, so the handler returns and the sign-out runs.
    if (signOutPending()) {
        static CancelledBoxes cancelled;
        return cancelled;
    }
    return *installed();
}

void setMessageService(MessageService* service) {
    installed() = service;
}

bool requireSignedIn() {
    if (Session::instance().isSignedIn())
        return true;
    messages().showMessage("请先登录账号！"_t);
    return false;
}

}  // namespace norvik
