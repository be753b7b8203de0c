/*
 * Writes a time-stamped line at the end of the main window's log box, keeps it out of the undo
 * history, and scrolls to it.
 */
#include "handlers/ActivityLog.h"

#include "handlers/Controls.h"
#include "platform/TimeText.h"

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

namespace norvik {

void appendLog(const Text& message) {
    QPlainTextEdit* box = mainControls().activityLog;
    // Before the main window is built, or after it is gone, the message is dropped.
    if (!box)
        return;
    const Text stamp = timeToText(std::nullopt, 0, 3);
    // The box keeps its lines as paragraphs; CR LF is its line end.
    Text line = '[' + stamp + ']' + message + "\r\n";
    line.replace("\r\n", "\n");
    QTextDocument* document = box->document();
    const bool undo = document->isUndoRedoEnabled();
    // Undo is paused only around the insert; the box's earlier setting is restored afterwards.
    document->setUndoRedoEnabled(false);
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(toQString(line));
    document->setUndoRedoEnabled(undo);
    box->setTextCursor(cursor);
    box->ensureCursorVisible();
}

}  // namespace norvik
