#pragma once
// A hyperlink label without an address: pressing the left button on it only raises leftPressed.
#include <QLabel>

namespace norvik {

class Hyperlink : public QLabel {
    Q_OBJECT
public:
    Hyperlink(const QString& text, QWidget* parent);

signals:
    void leftPressed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

}  // namespace norvik
