#pragma once

// Colours and symbol pictures that a view computes itself (the popover
// palette's amber, a symbol in the secondary colour) are fixed when they are
// made; these helpers make them again whenever the widget's palette changes, so
// that a switch between light and dark appearance reaches them. GUI thread.

#include "app/theme/PopoverTheme.h"

#include <QPalette>

#include <functional>

class QLabel;
class QWidget;

namespace Ui {

// Runs `apply` now and after every palette change of `widget`. Changes that
// `apply` makes to the widget's own palette do not run it again.
void followPalette(QWidget* widget, std::function<void()> apply);

// The label's text in a colour of the popover palette.
void followTextColour(QWidget* widget, PopoverTheme::Role role);
// The widget's text in the secondary text colour of the labels around it;
// `role` is the one its style draws the text in (ButtonText for a button).
void followSecondaryText(QWidget* widget, QPalette::ColorRole role = QPalette::WindowText);
// Pickers, fields and buttons in `widget` (or the widget itself) keep a
// visible outline in dark appearance: the style draws it in a shade of the
// window colour that a dark palette's base colour swallows. Check boxes and
// radio buttons get theirs everywhere from the application's style.
void followVisibleOutlines(QWidget* widget);
// A shipped symbol, `pixels` square, in the colour `colour` gives for the
// label's palette at the time.
void followSymbol(QLabel* label, const QString& symbol, int pixels, std::function<QColor(const QWidget*)> colour);

} // namespace Ui
