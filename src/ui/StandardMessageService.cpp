/*
 * Implements MessageService with modal Qt boxes carrying Chinese texts. Each method builds its box
 * on the stack, runs exec and turns the result into a bool; the text or path out-parameter is
 * written only after the user confirms. Message boxes, question boxes and file dialogs are passed
 * to joinOwnWindows before exec, and the file dialogs also use Qt's own dialog instead of the
 * platform's.
 */
#include "ui/StandardMessageService.h"

#include "handlers/OwnWindows.h"
#include "ui/InputBox.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace norvik {

namespace {

// Qt's own file dialog rather than the platform's: a window of ours that a sign-out closes like
// any other, where a native one runs a loop of its own that may not end when told to.
void ownFileDialog(QFileDialog& dialog) {
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // Both file choosers call this before exec, so the dialog is registered for the whole time it
    // runs.
    joinOwnWindows(&dialog);
}

}  // namespace

void StandardMessageService::showMessage(const Text& message) {
    // No owner: modal for the whole program.
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8("信息："), toQString(message), QMessageBox::Ok);
    // The box has no parent, so application modality is what keeps the rest of the program blocked
    // while it shows.
    box.setWindowModality(Qt::ApplicationModal);
    // The label is set here, so the button reads "确定" whether or not Qt's translation is
    // installed.
    box.button(QMessageBox::Ok)->setText(QString::fromUtf8("确定"));
    joinOwnWindows(&box);
    box.exec();
}

bool StandardMessageService::inputText(const Text& prompt, Text& text) {
    InputBox box(toQString(prompt));
    // Cancelling or closing the box returns false and leaves text as the caller passed it.
    if (box.exec() != QDialog::Accepted)
        return false;
    text = fromQString(box.text());
    return true;
}

bool StandardMessageService::inputPassword(const Text& prompt, Text& text) {
    InputBox box(toQString(prompt));
    box.setMasked();
    const bool confirmed = box.exec() == QDialog::Accepted;
    if (confirmed)
        text = fromQString(box.text());
    // The box is cleared on both outcomes, after any confirmed text has been copied out.
    box.clearText();
    return confirmed;
}

bool StandardMessageService::askYesNo(const Text& question) {
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8("信息："), toQString(question),
                    QMessageBox::Yes | QMessageBox::No);
    box.setWindowModality(Qt::ApplicationModal);
    box.button(QMessageBox::Yes)->setText(QString::fromUtf8("是(&Y)"));
    box.button(QMessageBox::No)->setText(QString::fromUtf8("否(&N)"));
    // Saying no is what a stray Enter does.
    box.setDefaultButton(QMessageBox::No);
    joinOwnWindows(&box);
    return box.exec() == QMessageBox::Yes;
}

bool StandardMessageService::chooseOpenFile(const Text& caption, const Text& filter, QString& path) {
    QFileDialog dialog(nullptr, toQString(caption), QString(), toQString(filter));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setWindowModality(Qt::ApplicationModal);
    ownFileDialog(dialog);
    // Returns false on cancel or when nothing is selected, with path untouched; after acceptance
    // path takes the first selection, and an empty one still gives false.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    path = dialog.selectedFiles().first();
    return !path.isEmpty();
}

bool StandardMessageService::chooseSaveFile(const Text& caption, const QString& suggested, const Text& filter,
                                            QString& path) {
    QFileDialog dialog(nullptr, toQString(caption), suggested, toQString(filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // AnyFile lets the user type a name that does not exist yet.
    dialog.setFileMode(QFileDialog::AnyFile);
    // A typed name without a suffix gets one added, so "backup" becomes "backup.csv".
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    dialog.setWindowModality(Qt::ApplicationModal);
    ownFileDialog(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    path = dialog.selectedFiles().first();
    return !path.isEmpty();
}

}  // namespace norvik
