#include "ui/EntryBoxGuard.h"

#include "desktop/Clipboard.h"
#include "platform/CodePage.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextDocumentFragment>

namespace norvik {

namespace {

enum class Transfer { None, Copy, Cut };

// The platform's copy and cut keys, and the four common ones whatever the platform's scheme.
Transfer transferOf(const QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy))
        return Transfer::Copy;
    if (event->matches(QKeySequence::Cut))
        return Transfer::Cut;
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    switch (event->key()) {
    case Qt::Key_C:
    case Qt::Key_Insert: return modifiers == Qt::ControlModifier ? Transfer::Copy : Transfer::None;
    case Qt::Key_X: return modifiers == Qt::ControlModifier ? Transfer::Cut : Transfer::None;
    case Qt::Key_Delete: return modifiers == Qt::ShiftModifier ? Transfer::Cut : Transfer::None;
    default: return Transfer::None;
    }
}

// Qt names the standard menu's actions in some versions and widgets only; otherwise they are
// known by their (translated) text before the shortcut.
bool isStandardAction(const QAction* action, const char* objectName, const char* context, const char* text) {
    if (action->objectName() == QLatin1String(objectName))
        return true;
    const QString shown = action->text().section(QLatin1Char('\t'), 0, 0);
    return !shown.isEmpty() && shown == QCoreApplication::translate(context, text);
}

void copyAsSecret(const QString& text) {
    Text bytes = fromQString(text);
    copySecret(bytes);
    wipeText(bytes);
}

class EntryBoxGuard : public QObject {
public:
    EntryBoxGuard(QLineEdit* accountBox, QLineEdit* passwordBox, QPlainTextEdit* noteBox)
        : QObject(passwordBox),
          accountBox_(accountBox),
          passwordBox_(passwordBox),
          noteBox_(noteBox),
          noteViewport_(noteBox->viewport()) {
        for (QObject* watched : {static_cast<QObject*>(accountBox), static_cast<QObject*>(passwordBox),
                                 static_cast<QObject*>(noteBox), static_cast<QObject*>(noteBox->viewport())})
            watched->installEventFilter(this);
        // Whatever published it (mouse release, double click, Shift+arrows, select all), the
        // password box's selection is taken back before the event loop can hand it out.
        if (QClipboard* clipboard = QGuiApplication::clipboard())
            connect(clipboard, &QClipboard::selectionChanged, this, [this] {
                const auto* box = qobject_cast<const QLineEdit*>(passwordBox_.data());
                if (box && box->hasSelectedText())
                    clearOwnSelectionHolding(box->selectedText());
            });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        QWidget* box = boxOf(watched);
        if (!box)
            return false;
        switch (event->type()) {
        case QEvent::ShortcutOverride:
            // Keeps the keys with the box, ahead of any shortcut of the window.
            if (transferOf(static_cast<QKeyEvent*>(event)) != Transfer::None) {
                event->accept();
                return true;
            }
            return false;
        case QEvent::KeyPress:
            if (const Transfer transfer = transferOf(static_cast<QKeyEvent*>(event)); transfer != Transfer::None) {
                transferFrom(box, transfer);
                event->accept();
                return true;
            }
            return false;
        case QEvent::ContextMenu:
            if (box->contextMenuPolicy() != Qt::DefaultContextMenu)
                return false;
            showMenu(box, watched, static_cast<QContextMenuEvent*>(event));
            event->accept();
            return true;
        default: return false;
        }
    }

private:
    QWidget* boxOf(QObject* watched) const {
        if (watched == accountBox_ || watched == passwordBox_)
            return static_cast<QWidget*>(watched);
        if (watched == noteBox_ || watched == noteViewport_)
            return noteBox_;
        return nullptr;
    }

    // As the box's own copy and cut would, but onto the clipboard with the secret's rules: only
    // a selection, nothing from a box that hides its text, and cut removes only where editing is
    // allowed (and then keeps the box's undo).
    static void transferFrom(QWidget* box, Transfer transfer) {
        if (auto* line = qobject_cast<QLineEdit*>(box)) {
            if (!line->hasSelectedText() || line->echoMode() != QLineEdit::Normal)
                return;
            if (transfer == Transfer::Cut && line->isReadOnly())
                return;
            copyAsSecret(line->selectedText());
            if (transfer == Transfer::Cut)
                line->del();
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(box)) {
            QTextCursor cursor = plain->textCursor();
            if (!cursor.hasSelection())
                return;
            if (transfer == Transfer::Cut && plain->isReadOnly())
                return;
            copyAsSecret(cursor.selection().toPlainText());
            if (transfer == Transfer::Cut) {
                cursor.removeSelectedText();
                plain->setTextCursor(cursor);
            }
        }
    }

    // The box's own menu, item for item, with its copy and cut taken over; the box may be gone by
    // the time an item is chosen.
    void showMenu(QWidget* box, QObject* watched, QContextMenuEvent* event) {
        QMenu* menu = nullptr;
        if (auto* line = qobject_cast<QLineEdit*>(box)) {
            menu = line->createStandardContextMenu();
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(box)) {
            const QPoint at =
                watched == plain->viewport() ? event->pos() : plain->viewport()->mapFrom(plain, event->pos());
            menu = plain->createStandardContextMenu(at);
        }
        if (!menu)
            return;
        const QPointer<QWidget> guardedBox = box;
        const struct {
            const char* objectName;
            const char* text;
            Transfer transfer;
        } takenOver[] = {{"edit-cut", "Cu&t", Transfer::Cut}, {"edit-copy", "&Copy", Transfer::Copy}};
        const char* context = qobject_cast<QLineEdit*>(box) ? "QLineEdit" : "QWidgetTextControl";
        for (QAction* standard : menu->actions()) {
            for (const auto& item : takenOver) {
                if (!isStandardAction(standard, item.objectName, context, item.text))
                    continue;
                auto* replacement = new QAction(standard->icon(), standard->text(), menu);
                replacement->setObjectName(QLatin1String(item.objectName));
                replacement->setEnabled(standard->isEnabled());
                const Transfer transfer = item.transfer;
                connect(replacement, &QAction::triggered, this, [guardedBox, transfer] {
                    if (guardedBox)
                        transferFrom(guardedBox, transfer);
                });
                menu->insertAction(standard, replacement);
                menu->removeAction(standard);
                break;
            }
        }
        // As the box shows its own: no event loop of its own, gone once closed.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPos());
    }

    // Held as plain widgets: a box's last events reach the filter while it is being destroyed,
    // when it is no longer a line or text box.
    QPointer<QWidget> accountBox_;
    QPointer<QWidget> passwordBox_;
    QPointer<QWidget> noteBox_;
    QPointer<QWidget> noteViewport_;
};

}  // namespace

void guardEntryBoxes(QLineEdit* accountBox, QLineEdit* passwordBox, QPlainTextEdit* noteBox) {
    new EntryBoxGuard(accountBox, passwordBox, noteBox);  // a child of the password box
}

}  // namespace norvik
