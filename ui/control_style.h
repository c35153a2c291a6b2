#pragma once

#include <QFont>
#include <QWidget>

#include "colour.h"
#include "control_layout.h"

namespace varendal {

// The dynamic property that carries a widget's Colour value, for tests and tools.
inline constexpr const char* kColourProperty = "colour";

// The named face first, then the same face under its Latin name, then the CJK families
// that a Linux desktop usually has.
QFont controlFont(FontFace face, double points, bool bold = true);

// Paints a widget in a colour of the window's tables: buttons through a style sheet, the
// circle through its fill, anything else as a filled background.
void showColour(QWidget& widget, Colour colour, const QPalette& windowPalette);

}  // namespace varendal
