#include "readout_labels.h"

#include "control_style.h"
#include "fitted_text.h"

namespace varendal {

namespace {

// Gives null when no QLabel has that name; show() then passes over that field.
QLabel* labelOf(QWidget& window, const char* name) {
  return window.findChild<QLabel*>(QString::fromLatin1(name));
}

}  // namespace

// The labels must already have been built, since they are looked up once here. The window keeps
// ownership of them.
ReadoutLabels::ReadoutLabels(QWidget& window)
    : m_window(window),
      m_hexText(labelOf(window, "Label1")),
      m_xRaw(labelOf(window, "Label2")),
      m_yRaw(labelOf(window, "Label3")),
      m_xAngle(labelOf(window, "Label4")),
      m_yAngle(labelOf(window, "Label5")),
      m_activity(labelOf(window, "Label6")),
      m_address(labelOf(window, "Label7")),
      m_verdict(labelOf(window, "Label8")) {}

// A field that still equals its default in m_shown is not written, so that label keeps its text
// from the control table.
void ReadoutLabels::show(const ReadoutView& view) {
  showText(m_hexText, m_shown.hexText, view.hexText);
  showText(m_xRaw, m_shown.xRaw, view.xRaw);
  showText(m_yRaw, m_shown.yRaw, view.yRaw);
  showText(m_xAngle, m_shown.xAngle, view.xAngle);
  showText(m_yAngle, m_shown.yAngle, view.yAngle);
  showText(m_address, m_shown.address, view.address);
  showText(m_verdict, m_shown.verdict, view.verdict);
  if (view.activity != m_shown.activity && m_activity) {
    m_shown.activity = view.activity;
    showColour(*m_activity, view.activity, m_window.palette());
  }
}

void ReadoutLabels::showText(QLabel* label, QString& shown, const QString& text) {
  if (text == shown || !label) return;
  shown = text;
  showFitted(*label, text);
}

}  // namespace varendal
