/*
 * Defines the sign-in handlers: loading and choosing users, signing in and out.
 */
#include "accounts/SignIn.h"

namespace norvik {

void loadUserList() {}
void chooseUser() {}
void signIn() {}
void signOut() {}

}  // namespace norvik
