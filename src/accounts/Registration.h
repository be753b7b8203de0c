#pragma once
// Registration and password change on AccountWindow.
#include "accounts/VaultKey.h"
#include "app/Controls.h"

namespace norvik {

// The register button of page 0.
void registerUser(const AccountControls& window);
// The change button of page 1.
void changePassword(const AccountControls& window);

// The one way a credential is written: key sealed under password for userName, stored as the
// user's "pwd". False when sealing or writing fails (the registry then holds what it held).
bool writeUserCredential(const Text& userName, const Text& password, const VaultKey& key);
// A fresh random vault key.
VaultKey newVaultKey();
// False for a name that cannot serve as a folder and section name: empty, ".", "..", or holding
// a control character or one of / \ [ ] < > : " | ? *.
bool isAcceptableUserName(const Text& userName);

}  // namespace norvik
