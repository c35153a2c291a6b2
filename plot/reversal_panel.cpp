/*
 * Lays out two text labels above a row of four buttons and redraws them from the measurement
 * passed in. The constructor sets no state, so the first showState call is what fills the labels
 * and decides which buttons can be pressed. Clicks go straight out as the panel's own signals and
 * change nothing here; the display moves on when showState is called again with the new step.
 */
#include "reversal_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace varendal {

namespace {

QLabel* lineLabel(const char* name) {
  // Created without a parent: the layout installed on the panel takes the label over, and the
  // panel then deletes it.
  auto* label = new QLabel;
  label->setObjectName(QString::fromLatin1(name));
  // Keeps Qt from guessing at rich text, so a "<" in a line is shown as a character.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

QPushButton* button(const char* text, const char* name) {
  auto* b = new QPushButton(QString::fromUtf8(text));
  b->setObjectName(QString::fromLatin1(name));
  return b;
}

}  // namespace

ReversalPanel::ReversalPanel(QWidget* parent) : QGroupBox(QStringLiteral("180°测量"), parent) {
  m_lines = lineLabel("reversalLabel");
  m_steadiness = lineLabel("reversalSteadinessLabel");
  m_start = button("180°测量", "reversalStartButton");
  m_record = button("记录位置A", "reversalRecordButton");
  m_zero = button("设为零点", "reversalZeroButton");
  m_cancel = button("取消", "reversalCancelButton");
  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {m_start, m_record, m_zero, m_cancel}) buttons->addWidget(b);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_lines);
  layout->addWidget(m_steadiness);
  layout->addStretch(1);
  layout->addLayout(buttons);
  connect(m_start, &QPushButton::clicked, this, &ReversalPanel::startClicked);
  connect(m_record, &QPushButton::clicked, this, &ReversalPanel::recordClicked);
  connect(m_zero, &QPushButton::clicked, this, &ReversalPanel::zeroClicked);
  connect(m_cancel, &QPushButton::clicked, this, &ReversalPanel::cancelClicked);
}

void ReversalPanel::showState(const ReversalMeasurement& measurement, const LevelState& level,
                              const ShownScale& scale) {
  using Step = ReversalMeasurement::Step;
  const Step step = measurement.step();
  // True in the two steps that take a position; it gates both the steadiness line and the record
  // button.
  const bool reading = step == Step::PositionA || step == Step::PositionB;
  m_lines->setText(measurement.lines(scale).join(QLatin1Char('\n')));
  m_steadiness->setText(reading ? ReversalMeasurement::steadinessLine(level, scale) : QString());
  m_record->setEnabled(reading);
  // Every step but PositionB falls back to the A caption, so a new run starts with the right one.
  m_record->setText(step == Step::PositionB ? QStringLiteral("记录位置B")
                                            : QStringLiteral("记录位置A"));
  // Follows the presence of a result, not the step, so the button works as soon as there is a
  // value to use.
  m_zero->setEnabled(measurement.result().has_value());
  m_cancel->setEnabled(step != Step::Off);
}

}  // namespace varendal
