/*
 * Builds the password generator dialog, draws a password whenever its choices change, and hands
 * the chosen one to useGeneratedPassword. Every option widget reports to choicesTouched, which
 * compares a text key of the current choices with lastChoices_ and calls regenerate only on a real
 * change. regenerate asks checkChoices whether the choices can give a password, then either shows
 * the refusal with "使用" disabled or draws, shows and rates a new one. The old password is wiped
 * before each draw, on every close through done, and in the destructor.
 */
#include "ui/GeneratorWindow.h"

#include "crypto/Secrets.h"
#include "crypto/PasswordGenerator.h"
#include "handlers/GeneratedPassword.h"
#include "ui/DesignControls.h"
#include "ui/UiFonts.h"
#include "ui/WindowFrame.h"
#include "vault/Session.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>

namespace norvik {

GeneratorWindow::GeneratorWindow(QWidget* parent) : QDialog(parent) {
    setUpFixedDialog(this, "GeneratorWindow", "生成密码", outerSize, false);
    setWindowModality(Qt::ApplicationModal);
    setAttribute(Qt::WA_DeleteOnClose);

    makeCaption(this, "标签1", {12, 10, 60, 22}, "长度：");
    length_ = makeControl<QSpinBox>(this, "长度", {60, 10, 70, 22});
    // The defaults are set before the connections further down, so they start no regeneration; the
    // single regenerate at the end of the constructor draws the first password.
    length_->setRange(kMinPasswordLength, kMaxPasswordLength);
    length_->setValue(kDefaultPasswordLength);

    static const char* const classNames[] = {"大写字母", "小写字母", "数字", "符号"};
    for (int i = 0; i < 4; ++i) {
        classes_[i] = makeControl<QCheckBox>(this, classNames[i], {12 + 76 * i, 40, 76, 22});
        classes_[i]->setText(QString::fromUtf8(classNames[i]));
        classes_[i]->setChecked(true);
    }
    lookAlikes_ = makeControl<QCheckBox>(this, "排除易混淆字符", {12, 66, 300, 22});
    lookAlikes_->setText(
        QString::fromUtf8("排除易混淆的字符（") +
        QString::fromLatin1(lookAlikeCharacters().data(), static_cast<qsizetype>(lookAlikeCharacters().size())) +
        QString::fromUtf8("）"));
    lookAlikes_->setChecked(true);
    makeCaption(this, "标签2", {12, 94, 80, 22}, "排除字符：");
    leaveOut_ = makeControl<QLineEdit>(this, "排除字符", {80, 94, 232, 22});

    shown_ = makeControl<QPlainTextEdit>(this, "密码", {12, 124, 300, 62});
    shown_->setReadOnly(true);
    // Shown only: no selection, no context menu, no focus, so the password reaches no clipboard.
    shown_->setTextInteractionFlags(Qt::NoTextInteraction);
    shown_->setContextMenuPolicy(Qt::NoContextMenu);
    shown_->setFocusPolicy(Qt::NoFocus);
    shown_->setWordWrapMode(QTextOption::WrapAnywhere);
    shown_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    strength_ = makeControl<QLabel>(this, "强度", {12, 190, 300, 40});
    strength_->setWordWrap(true);
    strength_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    regenerateButton_ = makeControl<QPushButton>(this, "重新生成", {138, 236, 84, 26});
    regenerateButton_->setText(QString::fromUtf8("重新生成"));
    regenerateButton_->setAutoDefault(false);
    useButton_ = makeControl<QPushButton>(this, "使用", {228, 236, 84, 26});
    useButton_->setText(QString::fromUtf8("使用"));
    useButton_->setDefault(true);

    connect(length_, &QSpinBox::valueChanged, this, &GeneratorWindow::choicesTouched);
    for (QCheckBox* box : classes_)
        connect(box, &QCheckBox::toggled, this, &GeneratorWindow::choicesTouched);
    connect(lookAlikes_, &QCheckBox::toggled, this, &GeneratorWindow::choicesTouched);
    connect(leaveOut_, &QLineEdit::textChanged, this, &GeneratorWindow::choicesTouched);
    connect(regenerateButton_, &QPushButton::clicked, this, &GeneratorWindow::regenerate);
    connect(useButton_, &QPushButton::clicked, this, &GeneratorWindow::usePassword);

    // Sign-out (by hand or automatic) closes the window and wipes the password.
    connect(&Session::instance(), &Session::signingOut, this, &QDialog::reject);

    length_->setFocus();
    regenerate();
}

GeneratorWindow::~GeneratorWindow() {
    wipePassword();
}

GeneratorChoices GeneratorWindow::choices() const {
    GeneratorChoices c;
    c.length = length_->value();
    for (int i = 0; i < 4; ++i)
        c.classes[static_cast<std::size_t>(i)] = classes_[i]->isChecked();
    c.leaveOutLookAlikes = lookAlikes_->isChecked();
    // Only ASCII characters typed in the leave-out box reach the choices; any other character is
    // dropped without notice.
    for (const QChar ch : leaveOut_->text())
        if (ch.unicode() < 128)
            c.leaveOut.push_back(static_cast<char>(ch.unicode()));
    return c;
}

namespace {

// Packs the choices into one comparable string: the length, a colon, one digit per class flag, one
// digit for look-alikes, a colon, then the leave-out characters. Length 16 with four classes on,
// look-alikes excluded and "ab" gives "16:11111:ab".
std::string keyOf(const GeneratorChoices& c) {
    std::string key = std::to_string(c.length) + ':';
    for (const bool chosen : c.classes)
        key += chosen ? '1' : '0';
    key += c.leaveOutLookAlikes ? '1' : '0';
    return key + ':' + c.leaveOut;
}

}  // namespace

void GeneratorWindow::choicesTouched() {
    if (keyOf(choices()) != lastChoices_)
        regenerate();
}

void GeneratorWindow::regenerate() {
    // Wiping first means a refusal leaves no earlier password in the view or in password_.
    wipePassword();
    const GeneratorChoices c = choices();
    // The key is stored even when the choices are refused below, so touching an option back to
    // these same choices does not check them again.
    lastChoices_ = keyOf(c);
    const GeneratorCheck check = checkChoices(c);
    if (check.refusal != GeneratorRefusal::None) {
        strength_->setText(toQString(refusalText(check)));
        useButton_->setEnabled(false);
        return;
    }
    password_ = generatePassword(c);
    shown_->setPlainText(QString::fromLatin1(password_.data(), static_cast<qsizetype>(password_.size())));
    strength_->setText(toQString(strengthText(passwordStrengthBits(password_))));
    useButton_->setEnabled(!password_.empty());
}

void GeneratorWindow::usePassword() {
    // The slot is public, so it checks for an empty password itself rather than relying on the
    // disabled button.
    if (password_.empty())
        return;
    emit handlerStarting(QStringLiteral("useGeneratedPassword"));
    // useGeneratedPassword runs before accept because accept ends in done, which wipes password_.
    useGeneratedPassword(password_);
    accept();
}

void GeneratorWindow::wipePassword() {
    if (!password_.empty())
        wipeBytes(password_.data(), password_.size());
    password_.clear();
    if (shown_)
        shown_->clear();
    if (strength_)
        strength_->clear();
}

void GeneratorWindow::done(int result) {
    // Esc, sign-out's reject and usePassword's accept all pass through here, so the password is
    // wiped before the window goes.
    wipePassword();
    QDialog::done(result);
}

}  // namespace norvik
