#pragma once

#include <QWidget>

namespace varendal {

// Creates every control of the main window as a child of window, each under its own name,
// in place, with its initial text, state, font and colour. Wires nothing.
void buildControls(QWidget& window);

}  // namespace varendal
