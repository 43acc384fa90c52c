#pragma once

// A flat push button that shows the keyboard's focus as the other controls
// do: the style draws no bevel for a flat button, and with the bevel goes its
// focus frame. GUI thread.

#include <QPushButton>

namespace Ui {

class FlatButton final : public QPushButton {
    Q_OBJECT
public:
    explicit FlatButton(const QString& text = QString(), QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace Ui
