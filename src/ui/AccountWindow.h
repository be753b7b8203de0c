#pragma once
// The modal window for registering a user (page 0) and changing a password (page 1). It is
// built afresh for every opening and shows only the page shared().accountWindowMode names.
#include "handlers/Controls.h"

#include <QDialog>

class QStackedWidget;

namespace norvik {

class AccountWindow : public QDialog {
    Q_OBJECT
public:
    // Outer size of the window, frame and title bar included.
    static constexpr QSize outerSize{287, 230};

    explicit AccountWindow(QWidget* parent = nullptr);

    // The boxes the two handlers work on; `window` is this dialog.
    const AccountControls& controls() const { return controls_; }
    // The page shown: 0 registration, 1 password change.
    int page() const;

signals:
    // Announces each handler (by name) as a button starts it.
    void handlerStarting(const QString& handler);

private slots:
    void onRegisterClicked();
    void onChangeClicked();

private:
    QWidget* buildRegistrationPage();
    QWidget* buildChangePage();

    QStackedWidget* pages_ = nullptr;  // 选择夹1
    AccountControls controls_;
};

}  // namespace norvik
