#pragma once

#include <QColor>
#include <QPalette>

#include "colour.h"

namespace varendal {

// Turns a colour of the window's tables into a colour to paint: fixed colours as written,
// system colours through the palette's role for them.
QColor resolveColour(Colour colour, const QPalette& palette);

}  // namespace varendal
