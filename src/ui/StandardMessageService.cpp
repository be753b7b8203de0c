#include "ui/StandardMessageService.h"

#include "ui/InputBox.h"

#include <QMessageBox>
#include <QPushButton>

namespace norvik {

void StandardMessageService::showMessage(const Text& message) {
    // No owner: modal for the whole program.
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8("信息："), toQString(message), QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.button(QMessageBox::Ok)->setText(QString::fromUtf8("确定"));
    box.exec();
}

bool StandardMessageService::inputText(const Text& prompt, Text& text) {
    InputBox box(toQString(prompt));
    if (box.exec() != QDialog::Accepted)
        return false;
    text = fromQString(box.text());
    return true;
}

}  // namespace norvik
