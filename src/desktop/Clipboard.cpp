#include "desktop/Clipboard.h"

#include "crypto/Secrets.h"
#include "store/UserRegistry.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QTimer>

#include <optional>

namespace norvik {

namespace {

const QString kPasswordManagerHint = QStringLiteral("x-kde-passwordManagerHint");

// What Norvik last put on the clipboard, kept only as a keyed digest: the text itself need not
// stay in memory to recognise it.
struct Held {
    std::optional<KeyedFingerprint> key;  // made anew for every copy
    QByteArray digest;
    bool holding() const { return key && !digest.isEmpty(); }
};

Held& held() {
    static Held state;
    return state;
}

int& clearSeconds() {
    static int seconds = UserOptions().clipboardClearSeconds;
    return seconds;
}

QByteArray digestOf(const QString& text, const Held& state) {
    return state.key->of({QByteArrayView(reinterpret_cast<const char*>(text.constData()),
                                         text.size() * static_cast<qsizetype>(sizeof(QChar)))});
}

void forget() {
    Held& state = held();
    state.digest.clear();
    state.key.reset();
}

// The wait before the clipboard is cleared. Made on the first copy, owned by the application,
// and it also clears the clipboard when the program is about to end.
QTimer* clearTimer() {
    static QPointer<QTimer> timer;
    if (!timer && QCoreApplication::instance()) {
        timer = new QTimer(QCoreApplication::instance());
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, timer, [] { clearSecretFromClipboard(); });
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, timer,
                         [] { clearSecretFromClipboard(); });
    }
    return timer;
}

}  // namespace

QString windowsClipboardFormat(const char* name) {
    return QStringLiteral("application/x-qt-windows-mime;value=\"%1\"").arg(QLatin1String(name));
}

QMimeData* secretMimeData(const Text& text, bool windowsFormats) {
    auto* data = new QMimeData;
    data->setText(toQString(text));
    // Clipboard managers (Klipper and those that follow it) keep no history of such content.
    data->setData(kPasswordManagerHint, QByteArrayLiteral("secret"));
    if (windowsFormats) {
        // Clipboard monitors skip it; the clipboard history and the cloud clipboard leave it out
        // (these two read a DWORD 0).
        const QByteArray dwordZero(4, '\0');
        data->setData(windowsClipboardFormat("ExcludeClipboardContentFromMonitorProcessing"), dwordZero);
        data->setData(windowsClipboardFormat("CanIncludeInClipboardHistory"), dwordZero);
        data->setData(windowsClipboardFormat("CanUploadToCloudClipboard"), dwordZero);
    }
    return data;
}

void copySecret(const Text& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
#if defined(Q_OS_WIN)
    const bool windowsFormats = true;
#else
    const bool windowsFormats = false;
#endif
    QMimeData* data = secretMimeData(text, windowsFormats);
    forget();
    Held& state = held();
    state.key.emplace();
    state.digest = digestOf(data->text(), state);
    clipboard->setMimeData(data);  // the clipboard owns it now

    if (QTimer* timer = clearTimer()) {
        const int seconds = clearSeconds();
        if (seconds > 0)
            timer->start(seconds * 1000);  // a new copy restarts the wait
        else
            timer->stop();
    }
}

void setClipboardClearSeconds(int seconds) {
    clearSeconds() = seconds;
}

void clearOwnSelection() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard && clipboard->supportsSelection() && clipboard->ownsSelection())
        clipboard->clear(QClipboard::Selection);
}

void clearOwnSelectionHolding(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard || !clipboard->supportsSelection() || !clipboard->ownsSelection())
        return;
    // Our own selection is read locally, without asking the X server.
    const QMimeData* data = clipboard->mimeData(QClipboard::Selection);
    if (data && data->hasText() && data->text() == text)
        clipboard->clear(QClipboard::Selection);
}

void clearSecretFromClipboard() {
    // Whatever a box of ours still publishes as the selection goes too: after the wait nothing of
    // Norvik's is left to paste, and after sign-out the boxes it came from are empty anyway.
    clearOwnSelection();
    Held& state = held();
    if (!state.holding())
        return;
    if (QTimer* timer = clearTimer())
        timer->stop();
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    // Another program's content (or the user's own later copy) is never wiped.
    const bool ours = data && data->data(kPasswordManagerHint) == "secret" && data->hasText() &&
                      digestOf(data->text(), state) == state.digest;
    forget();
    if (ours)
        clipboard->clear();
}

}  // namespace norvik
