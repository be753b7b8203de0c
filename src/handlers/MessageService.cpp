#include "handlers/MessageService.h"

#include <QtGlobal>

namespace norvik {

namespace {
MessageService*& installed() {
    static MessageService* service = nullptr;
    return service;
}
}  // namespace

bool MessageService::inputPassword(const Text&, Text&) {
    return false;
}

bool MessageService::askYesNo(const Text&) {
    return false;
}

bool MessageService::chooseOpenFile(const Text&, const Text&, QString&) {
    return false;
}

bool MessageService::chooseSaveFile(const Text&, const QString&, const Text&, QString&) {
    return false;
}

MessageService& messages() {
    Q_ASSERT_X(installed(), "messages", "no MessageService installed");
    return *installed();
}

void setMessageService(MessageService* service) {
    installed() = service;
}

}  // namespace norvik
