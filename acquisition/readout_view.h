#pragma once

#include <QString>

#include "colour.h"

namespace varendal {

// The readouts the receive cycle writes and the window shows; each keeps its content until
// the cycle writes it again.
struct ReadoutView {
  QString hexText = QStringLiteral(" ");  // Label1
  QString xRaw = QStringLiteral(" ");     // Label2
  QString yRaw = QStringLiteral(" ");     // Label3
  QString xAngle = QStringLiteral(" ");   // Label4
  QString yAngle = QStringLiteral(" ");   // Label5
  Colour activity = colour::kRed;         // Label6's background
  QString address = QStringLiteral(" ");  // Label7
  QString verdict = QStringLiteral(" ");  // Label8
};

}  // namespace varendal
