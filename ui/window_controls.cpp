#include "window_controls.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "circle_shape.h"
#include "command_buttons.h"
#include "control_layout.h"
#include "control_style.h"
#include "fitted_text.h"
#include "line_timing.h"

namespace varendal {

namespace {

QWidget* createWidget(const ControlEntry& entry, QWidget& window) {
  const QString text = QString::fromUtf8(entry.text);
  switch (entry.kind) {
    case ControlKind::Label: {
      auto* label = new QLabel(text, &window);
      // Labels of this kind of window show their text from the top-left corner.
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      return label;
    }
    case ControlKind::TextBox:
      return new QLineEdit(text, &window);
    case ControlKind::ComboBox: {
      auto* combo = new QComboBox(&window);
      combo->setEditable(true);
      // Otherwise pressing Enter in the edit field would add the typed rate to the list.
      combo->setInsertPolicy(QComboBox::NoInsert);
      for (int baud : kLineSpeeds) combo->addItem(QString::number(baud));
      // Picking the row keeps the list's place in step with the shown text.
      const int row = combo->findText(text);
      // findText gives -1 when the table's text is not among the listed speeds; the text is then
      // shown without a matching row.
      if (row >= 0) {
        combo->setCurrentIndex(row);
      } else {
        combo->setEditText(text);
      }
      return combo;
    }
    case ControlKind::Button:
      return new QPushButton(text, &window);
    case ControlKind::Circle:
      return new CircleShape(&window);
  }
  // The cases above cover the five kinds. A new kind needs its own case, because buildControls
  // dereferences the result unchecked.
  return nullptr;
}

// The object name is the key for each later findChild, so it must match the table exactly.
void place(QWidget& widget, const char* name, int left, int top, int width, int height) {
  widget.setObjectName(QString::fromUtf8(name));
  widget.setGeometry(twipsRect(left, top, width, height));
}

}  // namespace

void buildControls(QWidget& window) {
  const QPalette palette = window.palette();
  for (const ControlEntry& entry : windowControls()) {
    QWidget* widget = createWidget(entry, window);
    place(*widget, entry.name, entry.left, entry.top, entry.width, entry.height);
    widget->setEnabled(entry.enabled);
    if (entry.face != FontFace::Default) widget->setFont(controlFont(entry.face, entry.points));
    if (entry.background) showColour(*widget, *entry.background, palette);
    // The texts keep the controls' sizes: a text too big for its control gets a smaller font.
    keepDesignFont(*widget);
    if (auto* label = qobject_cast<QLabel*>(widget)) showFitted(*label, label->text());
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
      fitLineEdit(*edit);
      QObject::connect(edit, &QLineEdit::textChanged, edit, [edit] { fitLineEdit(*edit); });
    }
  }
  for (const CommandButton& button : commandButtons()) {
    auto* widget = new QPushButton(QString::fromUtf8(button.caption), &window);
    place(*widget, button.name, button.left, button.top, button.width, button.height);
    widget->setEnabled(button.enabled);
    if (button.background) showColour(*widget, *button.background, palette);
  }
}

}  // namespace varendal
