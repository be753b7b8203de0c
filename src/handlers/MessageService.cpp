#include "handlers/MessageService.h"

#include <QtGlobal>

namespace norvik {

namespace {
MessageService*& installed() {
    static MessageService* service = nullptr;
    return service;
}
}  // namespace

MessageService& messages() {
    Q_ASSERT_X(installed(), "messages", "no MessageService installed");
    return *installed();
}

void setMessageService(MessageService* service) {
    installed() = service;
}

}  // namespace norvik
