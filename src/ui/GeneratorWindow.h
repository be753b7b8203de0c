#pragma once
// The window "生成密码": length, character classes, look-alikes and characters to leave out; the
// password drawn under those choices with zxcvbn's strength estimate. "使用" (the default button)
// puts it into the entry password box and closes the window, "重新生成" draws another, Esc closes
// without changing anything. The password goes nowhere else, and is wiped when the window closes.
#include <QDialog>

#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace norvik {

struct GeneratorChoices;

class GeneratorWindow : public QDialog {
    Q_OBJECT
public:
    // Outer size of the window, frame and title bar included.
    static constexpr QSize outerSize{330, 300};

    explicit GeneratorWindow(QWidget* parent = nullptr);
    ~GeneratorWindow() override;

    // The password shown ("" when the choices give none).
    const std::string& password() const { return password_; }

signals:
    void handlerStarting(const QString& handler);

public slots:
    void regenerate();
    void usePassword();

protected:
    void done(int result) override;

private:
    GeneratorChoices choices() const;
    // An option was touched: a new password only when the choices really differ (Enter in the
    // length box reports its unchanged value again).
    void choicesTouched();
    void wipePassword();

    QSpinBox* length_ = nullptr;
    QCheckBox* classes_[4] = {};
    QCheckBox* lookAlikes_ = nullptr;
    QLineEdit* leaveOut_ = nullptr;
    QPlainTextEdit* shown_ = nullptr;
    QLabel* strength_ = nullptr;
    QPushButton* regenerateButton_ = nullptr;
    QPushButton* useButton_ = nullptr;
    std::string password_;
    std::string lastChoices_;  // the choices of the password shown, as a key
};

}  // namespace norvik
