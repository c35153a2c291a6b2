#include "fitted_text.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QVariant>
#include <algorithm>
#include <optional>

namespace varendal {

namespace {

constexpr const char* kDesignFont = "designFont";
// QLineEdit keeps this much room beside and above its text, inside the frame.
constexpr int kLineEditMargin = 2;
constexpr int kLineEditTopMargin = 1;

QFont designFontOf(const QWidget& control) {
  const QVariant kept = control.property(kDesignFont);
  return kept.isValid() ? kept.value<QFont>() : control.font();
}

void setFontIfChanged(QWidget& control, const QFont& font) {
  if (control.font() != font) control.setFont(font);
}

}  // namespace

bool textFits(const QFont& font, const QString& text, const QSize& box) {
  const QFontMetrics metrics(font);
  int width = 0;
  int below = 0;
  const QStringList lines = text.split(u'\n');
  for (const QString& line : lines) {
    width = std::max(width, metrics.horizontalAdvance(line));
    if (!line.trimmed().isEmpty())
      below = std::max(below, metrics.tightBoundingRect(line).bottom() + 1);
  }
  const int height = metrics.lineSpacing() * int(lines.size() - 1) + metrics.ascent() + below;
  return width <= box.width() && height <= box.height();
}

namespace {

// The largest size down from the design's at which the text fits, or nullopt.
std::optional<QFont> fittingFont(const QFont& design, const QString& text, const QSize& box) {
  QFont font = design;
  for (double points = design.pointSizeF(); points >= kSmallestPoints; points -= 0.5) {
    font.setPointSizeF(points);
    if (textFits(font, text, box)) return font;
  }
  return std::nullopt;
}

QFont smallestFont(const QFont& design) {
  QFont font = design;
  font.setPointSizeF(std::min(design.pointSizeF(), kSmallestPoints));
  return font;
}

}  // namespace

QFont fittedFont(const QFont& design, const QString& text, const QSize& box) {
  return fittingFont(design, text, box).value_or(smallestFont(design));
}

void keepDesignFont(QWidget& control) { control.setProperty(kDesignFont, control.font()); }

void showFitted(QLabel& label, const QString& text, const QString& detail) {
  const QSize box = label.contentsRect().size();
  // Measured once: a readout shows a new text with every frame.
  const std::optional<QFont> fitting = fittingFont(designFontOf(label), text, box);
  const QFont font = fitting.value_or(smallestFont(designFontOf(label)));
  setFontIfChanged(label, font);
  if (fitting || textFits(font, text, box)) {
    label.setText(text);
    label.setToolTip(detail);
    return;
  }
  label.setText(QFontMetrics(font).elidedText(text, Qt::ElideRight, box.width()));
  label.setToolTip(detail.isEmpty() ? text : text + u'\n' + detail);
}

void fitLineEdit(QLineEdit& edit) {
  const int frame = edit.hasFrame() ? edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth) : 0;
  const QMargins margins = edit.textMargins();
  const QSize box(
      edit.width() - 2 * (frame + kLineEditMargin) - margins.left() - margins.right(),
      edit.height() - 2 * (frame + kLineEditTopMargin) - margins.top() - margins.bottom());
  // The box centres its text, and was sized for its font: only the width is fitted.
  const QSize wide(box.width(), QFontMetrics(designFontOf(edit)).height() * 4);
  const QFont font = fittedFont(designFontOf(edit), edit.text(), wide);
  setFontIfChanged(edit, font);
  edit.setToolTip(textFits(font, edit.text(), wide) ? QString() : edit.text());
}

}  // namespace varendal
