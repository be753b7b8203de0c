/*
 * Declares the MessageService implementation that shows real Qt dialogs; each method blocks until
 * its box closes, and every bool result is true only when the user confirmed.
 */
#pragma once
// The real message and input boxes.
#include "handlers/MessageService.h"

namespace norvik {

class StandardMessageService : public MessageService {
public:
    void showMessage(const Text& message) override;
    bool inputText(const Text& prompt, Text& text) override;
    bool inputPassword(const Text& prompt, Text& text) override;
    bool askYesNo(const Text& question) override;
    bool chooseOpenFile(const Text& caption, const Text& filter, QString& path) override;
    bool chooseSaveFile(const Text& caption, const QString& suggested, const Text& filter, QString& path) override;
};

}  // namespace norvik
