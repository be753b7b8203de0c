#include "ui/StandardMessageService.h"

#include <QInputDialog>
#include <QMessageBox>

namespace norvik {

void StandardMessageService::showMessage(const Text& message) {
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8("信息："), toQString(message), QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

bool StandardMessageService::inputText(const Text& prompt, Text& text) {
    bool ok = false;
    const QString typed = QInputDialog::getText(nullptr, QString::fromUtf8("请输入："), toQString(prompt),
                                                QLineEdit::Normal, QString(), &ok);
    if (ok)
        text = fromQString(typed);
    return ok;
}

}  // namespace norvik
