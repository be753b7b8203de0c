#pragma once
// The user box, sign-in and sign-out.
namespace norvik {

// At start-up: removes the kept copies of credentials that would give a password away (the older
// reversible form, a cost below the program's) in one write, and logs each user it touched.
void removeUnsafeCredentialCopies();
// Fills the user box from UserConfig.ini and selects the first name.
void loadUserList();
// The user picked a name in the user box: the sign-in password box is emptied.
void chooseUser();
// The sign-in button: signIn while its caption is "登 录 账 户", otherwise signOut.
void signIn();
void signOut();
// Replaces the check whether some key memory could not be locked, which a successful sign-in
// reports once (for tests); nullptr restores it.
void overrideMemoryLockCheck(bool (*check)());

}  // namespace norvik
