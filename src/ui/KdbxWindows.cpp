/*
 * Implements the KDBX import dialog, the export-password dialog and the adapter through which the
 * handlers open them. Opening copies the file into a shared Job and runs openKdbxFile on a
 * QThread. When that thread finishes, finishOpening either swaps the result into the caller's
 * database and accepts, or shows the failure and lets the user retry. The window and the thread
 * share the Job through shared_ptr, so closing mid-read only disconnects and drops the window's
 * reference; the thread keeps the Job alive, and the Job's destructor wipes what was read. Both
 * dialogs empty their boxes in done().
 */
#include "ui/KdbxWindows.h"

#include "handlers/MessageService.h"
#include "ui/DesignControls.h"
#include "vault/KdbxTransfer.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <atomic>

namespace norvik {

namespace {

// Converts the UTF-8 literals used for captions and accessible names.
QString u(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Empties a box without leaving its text to Ctrl+Z.
void wipeBox(QLineEdit* box) {
    box->setText(QString());
}

QLineEdit* makeBox(QWidget* parent, const char* name, const QRect& geometry, const char* accessibleName,
                   bool password) {
    // Every box gets an accessible name; password boxes are also passed to makePasswordBox.
    auto* box = makeControl<QLineEdit>(parent, name, geometry);
    box->setAccessibleName(u(accessibleName));
    if (password)
        makePasswordBox(box);
    return box;
}

QLabel* makeLabel(QWidget* parent, const char* name, const QRect& geometry, const char* text) {
    QLabel* label = makeCaption(parent, name, geometry, text);
    label->setAccessibleName(u(text));
    return label;
}

QPushButton* makeNamedButton(QWidget* parent, const char* name, const QRect& geometry, const char* text) {
    QPushButton* button = makeButton(parent, name, geometry, text);
    button->setAccessibleName(u(text));
    return button;
}

}  // namespace

// ---- KdbxOpenWindow ----

KdbxOpenWindow::KdbxOpenWindow(QWidget* parent) : QDialog(parent) {
    setUpFixedDialog(this, "KdbxOpenWindow", "打开 KeePass 文件", outerSize, false);
    setWindowModality(Qt::ApplicationModal);

    fileLabel_ = makeControl<QLabel>(this, "标签1", {10, 8, 414, 20});
    fileLabel_->setAccessibleName(u("要导入的文件"));
    makeLabel(this, "标签2", {10, 38, 70, 22}, "密码：");
    passwordBox_ = makeBox(this, "编辑框1", {84, 38, 340, 22}, "文件密码", true);
    makeLabel(this, "标签3", {10, 68, 70, 22}, "密钥文件：");
    keyFileBox_ = makeBox(this, "编辑框2", {84, 68, 256, 22}, "密钥文件", false);
    browseButton_ = makeNamedButton(this, "按钮1", {346, 66, 78, 26}, "浏览…");
    QLabel* hint = makeControl<QLabel>(this, "标签4", {10, 96, 414, 36});
    hint->setWordWrap(true);
    hint->setText(u("没有密钥文件就留空。只用密钥文件打开的文件，密码留空。"));
    hint->setAccessibleName(u("说明"));
    busyBar_ = makeControl<QProgressBar>(this, "进度条1", {10, 136, 414, 16});
    busyBar_->setRange(0, 0);  // busy: how long the key derivation takes is unknown
    busyBar_->setTextVisible(false);
    busyBar_->setAccessibleName(u("正在解开文件"));
    // Shown only while setWorking(true) is in effect.
    busyBar_->hide();
    openButton_ = makeNamedButton(this, "按钮2", {254, 160, 80, 28}, "打开");
    cancelButton_ = makeNamedButton(this, "按钮3", {344, 160, 80, 28}, "取消");
    connect(browseButton_, &QPushButton::clicked, this, &KdbxOpenWindow::chooseKeyFile);
    connect(openButton_, &QPushButton::clicked, this, &KdbxOpenWindow::startOpening);
    // Enter in the password box does the same as the button; startOpening ignores it while a read
    // is running.
    connect(passwordBox_, &QLineEdit::returnPressed, this, &KdbxOpenWindow::startOpening);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
}

namespace {
// Counts live Job objects across all windows. It is atomic so the count can change while reader
// threads still hold Jobs.
std::atomic<int> jobs{0};
}  // namespace

struct KdbxOpenWindow::Job {
    QByteArray file;
    kdbx::Database read;
    Outcome outcome;
    Job() { ++jobs; }
    ~Job() {
        // The wipe comes before the decrement, so a count of zero means every read database has
        // already been wiped.
        kdbx::wipe(read);
        --jobs;
    }
};

int KdbxOpenWindow::readersAlive() {
    return jobs;
}

KdbxOpenWindow::~KdbxOpenWindow() {
    // Disconnects first, so finishOpening is never delivered to a destroyed window.
    abandonWork();
    wipeBox(passwordBox_);
}

bool KdbxOpenWindow::openFile(const QByteArray& file, const Text& shownPath, kdbx::Database& database) {
    // These pointers are valid only while exec() runs; they are cleared afterwards, so
    // startOpening does nothing outside openFile.
    file_ = &file;
    database_ = &database;
    fileLabel_->setText(u("文件：") + toQString(shownPath));
    // Resets the busy bar and controls left over from an earlier run of this window.
    setWorking(false);
    passwordBox_->setFocus();
    const bool opened = exec() == QDialog::Accepted;
    file_ = nullptr;
    database_ = nullptr;
    return opened;
}

void KdbxOpenWindow::chooseKeyFile() {
    QString path;
    if (messages().chooseOpenFile("选择密钥文件"_t, "所有文件 (*)"_t, path))
        keyFileBox_->setText(QDir::toNativeSeparators(path));
}

void KdbxOpenWindow::startOpening() {
    // Refuses a second start while a thread is running, and any start when no file is set.
    if (worker_ || !file_)
        return;
    // The password is moved into the thread's lambda, which wipes it after openKdbxFile returns.
    Text password = fromQString(passwordBox_->text());
    const QString keyFile = keyFileBox_->text().trimmed();
    setWorking(true);
    job_ = std::make_shared<Job>();
    // The Job holds its own QByteArray of the file, so the reader does not depend on file_, which
    // is cleared when openFile returns.
    job_->file = *file_;
    // The lambda captures the shared_ptr by value, which keeps the Job alive past the window.
    worker_ = QThread::create([job = job_, password = std::move(password), keyFile]() mutable {
        job->outcome = openKdbxFile(job->file, password, keyFile, job->read);
        wipeText(password);
    });
    // The thread object deletes itself whatever happens to the window. Only the second connection,
    // to this, is cut by abandonWork.
    connect(worker_, &QThread::finished, worker_, &QObject::deleteLater);
    connect(worker_, &QThread::finished, this, &KdbxOpenWindow::finishOpening);
    worker_->start();
}

void KdbxOpenWindow::finishOpening() {
    worker_ = nullptr;  // it deletes itself
    // Moving job_ out leaves the window free for another start. job is null only if the job was
    // already dropped, and then nothing is swapped.
    const std::shared_ptr<Job> job = std::move(job_);
    setWorking(false);
    if (!job)
        return;
    if (job->outcome) {
        // The caller's database receives what was read. Its previous contents go into the Job,
        // whose destructor wipes them when job goes out of scope.
        std::swap(*database_, job->read);
        // accept() reaches done(), which wipes both boxes; worker_ is already null, so abandonWork
        // does nothing.
        accept();
        return;
    }
    // Nothing was read; the user may try another key or give up.
    messages().showMessage(job->outcome.text);
    // Selected, so the next keystrokes replace the rejected password.
    passwordBox_->selectAll();
    passwordBox_->setFocus();
}

void KdbxOpenWindow::abandonWork() {
    if (!worker_)
        return;
    // Removes only the connections to this window, so finishOpening will not run but the
    // deleteLater connection still does.
    disconnect(worker_, nullptr, this, nullptr);
    worker_ = nullptr;
    // Drops the window's reference; the lambda's copy keeps the Job until the thread is destroyed.
    job_.reset();
    setWorking(false);
}

void KdbxOpenWindow::setWorking(bool working) {
    busyBar_->setVisible(working);
    // The cancel button is left out, so the user can still give up while the file is being read.
    for (QWidget* control : {static_cast<QWidget*>(passwordBox_), static_cast<QWidget*>(keyFileBox_),
                             static_cast<QWidget*>(browseButton_), static_cast<QWidget*>(openButton_)})
        control->setEnabled(!working);
}

// Every way of closing (accept, reject, the close button, sign-out) passes through here, so a
// running read is abandoned and both boxes are emptied.
void KdbxOpenWindow::done(int result) {
    abandonWork();
    wipeBox(passwordBox_);
    wipeBox(keyFileBox_);
    QDialog::done(result);
}

// ---- KdbxPasswordWindow ----

KdbxPasswordWindow::KdbxPasswordWindow(QWidget* parent) : QDialog(parent) {
    setUpFixedDialog(this, "KdbxPasswordWindow", "导出为 KeePass 文件", outerSize, false);
    setWindowModality(Qt::ApplicationModal);

    QLabel* hint = makeControl<QLabel>(this, "标签1", {10, 8, 374, 40});
    hint->setWordWrap(true);
    hint->setText(u("导出的文件用您的登录密码加密。要用另一个密码，请勾选下面一项并输入两次。"));
    hint->setAccessibleName(u("说明"));
    ownPassword_ = makeControl<QCheckBox>(this, "复选框1", {10, 54, 374, 22});
    ownPassword_->setText(u("另设文件密码"));
    ownPassword_->setAccessibleName(u("另设文件密码"));
    makeLabel(this, "标签2", {10, 84, 80, 22}, "文件密码：");
    passwordBox_ = makeBox(this, "编辑框1", {94, 84, 290, 22}, "文件密码", true);
    makeLabel(this, "标签3", {10, 114, 80, 22}, "再输一次：");
    repeatBox_ = makeBox(this, "编辑框2", {94, 114, 290, 22}, "再输一次文件密码", true);
    exportButton_ = makeNamedButton(this, "按钮1", {214, 150, 80, 28}, "导出");
    QPushButton* cancel = makeNamedButton(this, "按钮2", {304, 150, 80, 28}, "取消");
    // Enables the two password boxes only while an own password is asked for. It is called with
    // false at the end of construction so the boxes start disabled, matching the unchecked box.
    const auto follow = [this](bool own) {
        passwordBox_->setEnabled(own);
        repeatBox_->setEnabled(own);
        if (own)
            passwordBox_->setFocus();
    };
    connect(ownPassword_, &QCheckBox::toggled, this, follow);
    connect(exportButton_, &QPushButton::clicked, this, &KdbxPasswordWindow::confirm);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    follow(false);
}

bool KdbxPasswordWindow::choosePassword(bool& ownPassword, Text& filePassword) {
    // Unchecked on every showing. The toggled signal only fires on a change, so the boxes follow
    // the box when it was checked before.
    ownPassword_->setChecked(false);
    exportButton_->setFocus();
    if (exec() != QDialog::Accepted)
        return false;
    // Read before the wipe below. filePassword is left untouched when the login password is kept.
    ownPassword = ownPassword_->isChecked();
    if (ownPassword)
        filePassword = fromQString(passwordBox_->text());
    wipeBox(passwordBox_);
    return true;
}

void KdbxPasswordWindow::confirm() {
    if (ownPassword_->isChecked()) {
        // An empty own password is refused first, then a mismatch; either way the dialog stays
        // open.
        if (passwordBox_->text().isEmpty()) {
            messages().showMessage("请输入文件密码！"_t);
            return;
        }
        if (passwordBox_->text() != repeatBox_->text()) {
            messages().showMessage("两次输入的密码不一致！"_t);
            return;
        }
    }
    // The repeat box is no longer needed. The password box keeps its text for choosePassword to
    // take after exec returns.
    wipeBox(repeatBox_);
    accept();
}

void KdbxPasswordWindow::done(int result) {
    // The password box keeps its text only until choosePassword has taken it.
    if (result != QDialog::Accepted)
        wipeBox(passwordBox_);
    // Emptied on every close, accepted or not.
    wipeBox(repeatBox_);
    QDialog::done(result);
}

// ---- the handlers' windows ----

namespace {

// Makes a fresh dialog on the stack for each request. QPointer turns parent into null if the main
// window is destroyed, so the dialogs then open without a parent.
class UiKdbxWindows : public KdbxWindows {
public:
    QPointer<QWidget> parent;

    bool openFile(const QByteArray& file, const Text& shownPath, kdbx::Database& database) override {
        KdbxOpenWindow window(parent);
        return window.openFile(file, shownPath, database);
    }
    bool choosePassword(bool& ownPassword, Text& filePassword) override {
        KdbxPasswordWindow window(parent);
        return window.choosePassword(ownPassword, filePassword);
    }
};

UiKdbxWindows& uiKdbxWindows() {
    // A single adapter, created on first use and shared by every install.
    static UiKdbxWindows windows;
    return windows;
}

}  // namespace

void installKdbxWindows(QWidget* window) {
    uiKdbxWindows().parent = window;
    // The parent is stored first; passing nullptr also uninstalls the adapter from the handlers.
    setKdbxWindows(window ? &uiKdbxWindows() : nullptr);
}

}  // namespace norvik
