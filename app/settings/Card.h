#pragma once

// A rounded card in a colour of the popover palette, with an optional 1-pixel
// border: the cards of the first-run flow and the About page. GUI thread.

#include "app/theme/PopoverTheme.h"

#include <QFrame>

#include <optional>

namespace Ui {

class Card : public QFrame {
    Q_OBJECT
public:
    Card(PopoverTheme::Role fill, std::optional<PopoverTheme::Role> stroke = std::nullopt, qreal radius = 10,
        QWidget* parent = nullptr);
    // An outline without fill.
    static Card* outline(PopoverTheme::Role stroke, qreal radius, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<PopoverTheme::Role> m_fill;
    std::optional<PopoverTheme::Role> m_stroke;
    qreal m_radius;
};

} // namespace Ui
