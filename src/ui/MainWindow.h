#pragma once
// The program's main window.
#include <QWidget>

class QPlainTextEdit;

namespace norvik {

class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

private:
    QPlainTextEdit* activityLog_ = nullptr;  // 编辑框2
};

}  // namespace norvik
