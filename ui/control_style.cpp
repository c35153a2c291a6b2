/*
 * Builds the window's fonts and paints its widgets in table colours. showColour serves both the
 * initial build and later changes of state, such as the port indicator and the activity label, so
 * it can be called again on the same widget.
 */
#include "control_style.h"

#include <QAbstractButton>
#include <QStringList>

#include "circle_shape.h"
#include "colour_palette.h"

namespace varendal {

// Default takes the same branch as Song, which is how the window gets its own base font.
QFont controlFont(FontFace face, double points, bool bold) {
  QFont font;
  const QStringList fallbacks{QStringLiteral("Noto Serif CJK SC"),
                              QStringLiteral("Noto Sans CJK SC")};
  if (face == FontFace::Li) {
    font.setFamilies(QStringList{QStringLiteral("隶书"), QStringLiteral("LiSu")} + fallbacks);
  } else {
    font.setFamilies(QStringList{QStringLiteral("宋体"), QStringLiteral("SimSun")} + fallbacks);
  }
  // Qt needs a size above zero here; buildControls skips rows with the Default face, whose points
  // are 0.
  font.setPointSizeF(points);
  font.setBold(bold);
  return font;
}

void showColour(QWidget& widget, Colour colour, const QPalette& windowPalette) {
  // Stores the table value, not the resolved paint, so a system colour can still be told from a
  // fixed one.
  widget.setProperty(kColourProperty, QVariant::fromValue<uint>(colour.value));
  // The window's palette is used because the widget's own Window role may already hold paint from
  // an earlier call.
  const QColor paint = resolveColour(colour, windowPalette);
  if (auto* circle = qobject_cast<CircleShape*>(&widget)) {
    circle->setFillColour(paint);
    return;
  }
  if (qobject_cast<QAbstractButton*>(&widget)) {
    // Native styles ignore a button's palette colour; a style sheet always paints it.
    widget.setStyleSheet(QStringLiteral("QPushButton { background-color: %1; border: 1px solid "
                                        "#707070; border-radius: 3px; }"
                                        "QPushButton:focus { border-color: palette(highlight); }"
                                        "QPushButton:pressed { background-color: %2; }"
                                        "QPushButton:disabled { color: #808080; }")
                             .arg(paint.name(), paint.darker(120).name()));
    return;
  }
  QPalette palette = widget.palette();
  palette.setColor(QPalette::Window, paint);
  widget.setPalette(palette);
  // A child widget does not fill its background by default, so without this the new colour would
  // not show.
  widget.setAutoFillBackground(true);
}

}  // namespace varendal
