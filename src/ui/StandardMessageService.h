#pragma once
// The real message and input boxes.
#include "handlers/MessageService.h"

namespace norvik {

class StandardMessageService : public MessageService {
public:
    void showMessage(const Text& message) override;
    bool inputText(const Text& prompt, Text& text) override;
};

}  // namespace norvik
