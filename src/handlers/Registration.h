#pragma once
// Registration and password change on AccountWindow.
#include "handlers/Controls.h"

namespace norvik {

// The register button of page 0.
void registerUser(const AccountControls& window);
// The change button of page 1.
void changePassword(const AccountControls& window);

}  // namespace norvik
