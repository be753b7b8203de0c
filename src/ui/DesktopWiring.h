#pragma once
// The clipboard of the desktop engine follows the session: the signed-in user's wait before a
// copied secret is cleared, and nothing of theirs left on it once they sign out.
class QObject;

namespace norvik {

// Connects for as long as context lives. Also makes the session guard, which starts and stops
// with the session from then on.
void followSessionOnTheDesktop(QObject* context);

}  // namespace norvik
