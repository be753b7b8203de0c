#pragma once
// The windows of a KDBX import and export. "打开 KeePass 文件" asks for the file's password and,
// optionally, a key file, then reads the file on a thread of its own while it shows that it works
// (a busy bar, its boxes and buttons greyed) and stays responsive; a refusal shows the reason and
// the window stays open for another try. Closed while it reads, it closes at once: the reader
// finishes on its own and wipes what it read. "导出为 KeePass 文件" lets the user keep the login
// password for the file or set another one (two boxes that must match). Both are modal, wipe
// their password boxes when they close, and are closed by sign-out like every window of ours.
#include "handlers/ImportExport.h"
#include "platform/Outcome.h"

#include <QDialog>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QThread;

namespace norvik {

class KdbxOpenWindow : public QDialog {
    Q_OBJECT

public:
    static constexpr QSize outerSize{440, 210};
    explicit KdbxOpenWindow(QWidget* parent = nullptr);
    ~KdbxOpenWindow() override;

    // Shows the window for file until it is read (true, database filled) or given up.
    bool openFile(const QByteArray& file, const Text& shownPath, kdbx::Database& database);

    QLineEdit* passwordBox() const { return passwordBox_; }
    QLineEdit* keyFileBox() const { return keyFileBox_; }
    QPushButton* openButton() const { return openButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    QProgressBar* busyBar() const { return busyBar_; }
    bool isWorking() const { return worker_ != nullptr; }
    // Readers not yet gone, abandoned ones included (each goes once its thread has finished).
    static int readersAlive();

public slots:
    // "打开": reads the file with the key given, off this window's thread.
    void startOpening();
    // "浏览…": picks a key file.
    void chooseKeyFile();

protected:
    void done(int result) override;

private:
    struct Job;  // what the reader works on; it outlives the window when the window closes first

    void finishOpening();
    void abandonWork();
    void setWorking(bool working);

    QLabel* fileLabel_ = nullptr;
    QLineEdit* passwordBox_ = nullptr;
    QLineEdit* keyFileBox_ = nullptr;
    QPushButton* browseButton_ = nullptr;
    QProgressBar* busyBar_ = nullptr;
    QPushButton* openButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QThread* worker_ = nullptr;
    std::shared_ptr<Job> job_;
    const QByteArray* file_ = nullptr;
    kdbx::Database* database_ = nullptr;
};

class KdbxPasswordWindow : public QDialog {
    Q_OBJECT

public:
    static constexpr QSize outerSize{400, 200};
    explicit KdbxPasswordWindow(QWidget* parent = nullptr);

    // As KdbxWindows::choosePassword.
    bool choosePassword(bool& ownPassword, Text& filePassword);

    QCheckBox* ownPasswordBox() const { return ownPassword_; }
    QLineEdit* passwordBox() const { return passwordBox_; }
    QLineEdit* repeatBox() const { return repeatBox_; }
    QPushButton* exportButton() const { return exportButton_; }

public slots:
    // "导出": accepted when no own password is asked for, or the two boxes hold the same one.
    void confirm();

protected:
    void done(int result) override;

private:
    QCheckBox* ownPassword_ = nullptr;
    QLineEdit* passwordBox_ = nullptr;
    QLineEdit* repeatBox_ = nullptr;
    QPushButton* exportButton_ = nullptr;
};

// Installs these windows for the handlers, parented to window; nullptr takes them away.
void installKdbxWindows(QWidget* window);

}  // namespace norvik
