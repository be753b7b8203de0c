/*
 * Defines registerUser and changePassword, the account window's register and change handlers.
 */
#include "accounts/Registration.h"

namespace norvik {

void registerUser(const AccountControls&) {}
void changePassword(const AccountControls&) {}

}  // namespace norvik
