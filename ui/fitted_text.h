#pragma once

#include <QFont>
#include <QSize>
#include <QString>

class QLabel;
class QLineEdit;

namespace varendal {

// The window's controls keep their size and their texts; a text that would not show whole
// in its control at the control's own font gets a smaller one.

// No control's text goes below this size; past it a label elides its text instead.
inline constexpr double kSmallestPoints = 7.0;

// Whether text shows whole in a box of this size at this font: its advance within the width,
// and from the top the font's ascent and the text's own glyphs below the baseline (the
// descender of "y") within the height.
bool textFits(const QFont& font, const QString& text, const QSize& box);

// The largest font from design down, in half points, at which text fits; the smallest when
// none does.
QFont fittedFont(const QFont& design, const QString& text, const QSize& box);

// Keeps the control's present font as the one it was designed with; call once, after the
// font is set and the control is placed.
void keepDesignFont(QWidget& control);

// Shows text in the label at its design font or smaller; when even the smallest does not fit,
// the text is elided and the tooltip begins with the whole of it. detail is the tooltip
// otherwise (the system's words of a failure).
void showFitted(QLabel& label, const QString& text, const QString& detail = QString());

// Fits the box's present text the same way; a text that does not fit whole is in the tooltip.
void fitLineEdit(QLineEdit& edit);

}  // namespace varendal
