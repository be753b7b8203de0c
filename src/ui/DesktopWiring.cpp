/*
 * Ties the desktop clipboard to the session: options put in force set the wait before a copied
 * secret is cleared, and sign-out clears the clipboard and restores the default wait of
 * UserOptions.
 */
#include "ui/DesktopWiring.h"

#include "desktop/Clipboard.h"
#include "handlers/SessionGuard.h"
#include "vault/Session.h"

namespace norvik {

void followSessionOnTheDesktop(QObject* context) {
    QObject::connect(&SessionGuard::instance(), &SessionGuard::optionsInForce, context,
                     [](const UserOptions& options) { setClipboardClearSeconds(options.clipboardClearSeconds); });
    QObject::connect(&Session::instance(), &Session::signingOut, context, [] {
        clearSecretFromClipboard();
        setClipboardClearSeconds(UserOptions().clipboardClearSeconds);
    });
}

}  // namespace norvik
