#pragma once
// The standard input box: caption "请输入：", a prompt, a one-line edit field,
// "确认输入(&O)" (default, Enter) and "取消(&C)" (also Esc and the close button).
// Its layout is given in dialog units of its font, "宋体" 9 pt (a CJK face where that is missing).
#include <QDialog>

class QLineEdit;

namespace norvik {

// Windows' dialog base units of a font: average letter width and character cell height.
struct DialogUnits {
    int baseX = 0;
    int baseY = 0;
    // Pixels for a rectangle in dialog units (rounded like MulDiv).
    QRect toPixels(int x, int y, int width, int height) const;
    QSize toPixels(int width, int height) const;
};
DialogUnits dialogUnitsOf(const QFont& font);

class InputBox : public QDialog {
    Q_OBJECT
public:
    explicit InputBox(const QString& prompt, QWidget* parent = nullptr);
    QString text() const;
    // Shows every typed character as a mask, for passwords.
    void setMasked();
    // Empties the edit field (after a password has been taken from it).
    void clearText();
    const DialogUnits& units() const { return units_; }

private:
    DialogUnits units_;
    QLineEdit* field_ = nullptr;
};

}  // namespace norvik
