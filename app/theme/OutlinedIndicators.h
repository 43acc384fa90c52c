#pragma once

// Check boxes, radio buttons and the ticks of list rows keep a visible outline
// on a dark palette. Fusion outlines them in a darker shade of the window
// colour, and in a dark palette that shade is the colour of lists and cards
// themselves: an unticked box there vanished, so a switched-off rule showed no
// switch to turn it on again. The keyboard's place is framed where it
// shows: Fusion outlines it in a darker shade of the highlight, which vanished
// on a selected row (itself the highlight), so the sidebar, lists and table
// rows showed no focus. The pictures Qt keeps as PNG files are read when
// first drawn, not when a widget asks for them: the first PNG read loads every
// image format plugin and the libraries behind them, and the menu bar asks for
// its overflow arrow as it is made, at every start with the window closed.
// Every other drawing is the base style's. GUI thread.

#include <QProxyStyle>

namespace Ui {

class OutlinedIndicators final : public QProxyStyle {
    Q_OBJECT
public:
    // Over the application's default style, or over the given one (taken over).
    explicit OutlinedIndicators(QStyle* base = nullptr);

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
        const QWidget* widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
        const QWidget* widget = nullptr) const override;
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
        const QWidget* widget = nullptr) const override;

    // The colour of the focus frame on a background: the highlight, or the
    // highlighted text's colour on a background the highlight fills.
    static QColor focusColor(const QPalette& palette, const QColor& background);
};

} // namespace Ui
