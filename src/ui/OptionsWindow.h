#pragma once
// The window "选项": the signed-in user's options. Fixed size, Chinese texts, Esc or "取消"
// closes it without saving; "确定" saves through the options handler.
#include "handlers/Options.h"

#include <QDialog>

namespace norvik {

class OptionsWindow : public QDialog {
    Q_OBJECT
public:
    // Outer size of the window, frame and title bar included.
    static constexpr QSize outerSize{287, 434};

    explicit OptionsWindow(QWidget* parent = nullptr);

    const OptionsControls& controls() const { return controls_; }

signals:
    // Announces each handler (by name) as a button starts it.
    void handlerStarting(const QString& handler);

private slots:
    void onSaveClicked();

private:
    OptionsControls controls_;
};

}  // namespace norvik
