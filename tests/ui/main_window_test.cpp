#include "main_window.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <optional>

#include "frames.h"
#include "log_names.h"
#include "wait_for.h"
#include "window_harness.h"
#include "window_tables.h"

namespace varendal {
namespace {

TEST(MainWindow, EveryControlIsInPlaceWithItsTextStateColourAndFont) {
  WindowHarness h;
  for (const ControlRow& c : kControls) {
    SCOPED_TRACE(c.name);
    QWidget* widget = h.find(c.name);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->geometry(), QRect(px(c.left), px(c.top), px(c.width), px(c.height)));
    if (c.text) {
      EXPECT_EQ(shownText(widget), QString::fromUtf8(c.text));
    }
    EXPECT_EQ(widget->isEnabled(), c.enabled);
    const QVariant colour = widget->property("colour");
    EXPECT_EQ(colour.isValid(), c.colour.has_value());
    if (c.colour) {
      EXPECT_EQ(colour.toUInt(), *c.colour);
    }
    if (c.family) {
      // Designed at the table's size; shown at it, or smaller where the text would not fit.
      const QVariant kept = widget->property("designFont");
      const QFont design = kept.isValid() ? kept.value<QFont>() : widget->font();
      EXPECT_EQ(design.families().value(0), QString::fromUtf8(c.family));
      EXPECT_TRUE(design.bold());
      EXPECT_DOUBLE_EQ(design.pointSizeF(), c.points);
      EXPECT_EQ(widget->font().families(), design.families());
      EXPECT_TRUE(widget->font().bold());
      EXPECT_LE(widget->font().pointSizeF(), c.points);
    }
  }
  auto* baud = h.find<QComboBox>("Combo1");
  EXPECT_TRUE(baud->isEditable());
  QStringList rates;
  for (int i = 0; i < baud->count(); ++i) rates << baud->itemText(i);
  EXPECT_EQ(rates, QStringList({"1200", "2400", "4800", "9600", "19200", "38400"}));
  EXPECT_FALSE(h.session.tickTimer().isActive());
  EXPECT_FALSE(h.port.isOpen());
}

// Every label shows its text whole (the descender of "y" too) inside its own size, by a
// smaller font where needed; only a text too long for any font is elided, and then it is
// whole in the tooltip.
void expectShownWhole(QLabel& label, const QString& text) {
  SCOPED_TRACE(label.objectName().toStdString() + " " + text.toStdString());
  const QFontMetrics metrics(label.font());
  const QSize box = label.contentsRect().size();
  if (label.text() != text) {
    EXPECT_TRUE(label.toolTip().startsWith(text)) << label.toolTip().toStdString();
    EXPECT_LE(metrics.horizontalAdvance(label.text()), box.width());
    return;
  }
  EXPECT_LE(metrics.horizontalAdvance(text), box.width());
  EXPECT_LE(metrics.ascent() + metrics.tightBoundingRect(text).bottom() + 1, box.height());
}

TEST(MainWindow, EveryLabelsTextFitsItsSize) {
  WindowHarness h;
  for (const ControlRow& c : kControls) {
    auto* label = qobject_cast<QLabel*>(h.find(c.name));
    if (label && c.text) expectShownWhole(*label, QString::fromUtf8(c.text));
  }
  // The status line's texts, with the system's words in the tooltip as ever.
  auto* status = h.find<QLabel>("Label22");
  for (const char* text : {"已保留上次日志", "串口不存在", "串口被占用", "串口打开失败",
                           "串口已断开", "日志保存失败", "记录写入失败"}) {
    emit h.session.failureShown(QString::fromUtf8(text), QStringLiteral("the system's words"));
    EXPECT_EQ(status->text(), QString::fromUtf8(text));
    expectShownWhole(*status, QString::fromUtf8(text));
    EXPECT_TRUE(status->toolTip().endsWith(QStringLiteral("the system's words")));
  }
}

TEST(MainWindow, APortPathTooLongForItsBoxIsWholeInTheTooltip) {
  WindowHarness h;
  auto* box = h.find<QLineEdit>("Text1");
  EXPECT_TRUE(box->toolTip().isEmpty());
  box->setText(QStringLiteral("/dev/serial/by-id/usb-Adapter_A1B2-if00-port0"));
  EXPECT_EQ(box->toolTip(), box->text());
  box->setText(QStringLiteral("3"));
  EXPECT_TRUE(box->toolTip().isEmpty());
  EXPECT_DOUBLE_EQ(box->font().pointSizeF(), 12.0);
}

TEST(MainWindow, FixedSizeWithACloseButtonOnly) {
  WindowHarness h;
  // Equal minimum and maximum sizes are what keep the window from being resized.
  EXPECT_EQ(h.window.minimumSize(), QSize(587, 423));
  EXPECT_EQ(h.window.maximumSize(), QSize(587, 423));
  const Qt::WindowFlags flags = h.window.windowFlags();
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
}

struct CaptionCase {
  const char* what;
  std::optional<QByteArray> file;  // nullopt: no caption file
  const char* caption;
};

// Line ends disappear but the blank before the first one stays, which gives "Tilt Meter". An empty
// file still counts as readable and gives an empty caption, not the default one.
const CaptionCase kCaptions[] = {
    {"no file", std::nullopt, "Varendal（0.1）"},
    {"two lines", QByteArray("Tilt \r\nMeter\r\n"), "Tilt Meter"},
    {"empty file", QByteArray(), ""},
};

TEST(MainWindow, CaptionComesFromTheCaptionFileWhenItCanBeRead) {
  for (const auto& c : kCaptions) {
    SCOPED_TRACE(c.what);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("compass.txt"));
    // The QFile closes at the end of this block, so its bytes are on disk before the window reads
    // the caption.
    if (c.file) {
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(*c.file);
    }
    WindowHarness h(path);
    EXPECT_EQ(h.window.windowTitle(), QString::fromUtf8(c.caption));
    // The working log is created whatever the caption file holds.
    EXPECT_TRUE(QFile::exists(h.workingLog()));
  }
}

// A regular file stands where the log directory should be, so the directory cannot be made. The
// parts are put together by hand because WindowHarness picks a log path that works.
TEST(MainWindow, LogThatCannotBeCreatedIsShownInTheStatusLine) {
  QTemporaryDir dir;
  const QString notADirectory = dir.filePath(QStringLiteral("file"));
  QFile file(notADirectory);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  FakeSerialPort port;
  FakeClock clock;
  Session session(port, notADirectory, clock);
  MainWindow window(session, QStringLiteral("/nonexistent/compass.txt"));
  auto* status = window.findChild<QLabel*>(QStringLiteral("Label22"));
  EXPECT_EQ(status->text(), QStringLiteral("日志无法创建"));
  EXPECT_FALSE(status->toolTip().isEmpty());
}

TEST(MainWindow, EnabledCommandButtonsSendTheirFrameAndDisabledOnesNothing) {
  WindowHarness h;
  h.click("Command1");
  ASSERT_TRUE(h.port.isOpen());
  for (const auto& c : kSends) {
    SCOPED_TRACE(c.button);
    // Counting before and after shows that a click sends exactly one frame; back() alone could not
    // tell one from two.
    const std::size_t before = h.port.written.size();
    h.click(c.button);
    ASSERT_EQ(h.port.written.size(), before + 1);
    EXPECT_EQ(h.port.written.back(), c.bytes);
  }
  const std::size_t sent = h.port.written.size();
  // click() does nothing on a disabled button, so the count must stay as it was.
  for (const char* name : kSilentButtons) h.click(name);
  EXPECT_EQ(h.port.written.size(), sent);
}

TEST(MainWindow, OutputButtonsStartTheTimerOnlyWhenTheirFrameWentOut) {
  for (const char* button : {"Danci", "LX_shuchu", "KS_biaoding"}) {
    SCOPED_TRACE(button);
    // A fresh window for each button, so a timer started by the previous one cannot hide a
    // failure.
    WindowHarness h;
    const QTimer* timer = &h.session.tickTimer();
    h.click(button);  // the port is still closed
    EXPECT_TRUE(h.port.written.empty());
    EXPECT_FALSE(timer->isActive());
    h.click("Command1");
    // This frame does go out, yet the timer stays off: sending alone does not start it.
    h.click("sudu1");
    EXPECT_FALSE(timer->isActive());
    h.click(button);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 3);
  }
}

TEST(MainWindow, AddressOfAShownFrameReachesTheNextCommand) {
  WindowHarness h;
  h.click("Command1");
  h.click("LX_shuchu");
  // The frame comes from address 5 while the window still uses its start-up address 2.
  h.port.receive(measurementFrame(5, 100, -100));
  ASSERT_TRUE(waitFor([&] { return h.find<QLabel>("Label7")->text() == "5"; }));
  EXPECT_EQ(h.find("Label6")->property("colour").toUInt(), 0x80000002u);
  // The address field keeps the 2, although commands now go to 5.
  EXPECT_EQ(h.find<QLineEdit>("Text2")->text(), QStringLiteral("2"));
  h.click("sudu1");
  // The fourth byte is the new address, and the sixth follows from it: 0x04 ^ 0x05 ^ 0x01 = 0x00.
  EXPECT_EQ(h.port.written.back(), (ByteBlock{0xAA, 0xAA, 0x04, 0x05, 0x01, 0x00, 0x00}));
}

struct AddressCase {
  const char* text;
  ByteBlock addressFrame;  // empty: nothing is sent
  ByteBlock nextSpeed1;    // what sudu1 sends afterwards
};

// 7 is sent and adopted, so sudu1 then carries 0x07. 300 is above 255 and "abc" is no number:
// neither sends anything, and sudu1 still carries address 2.
const AddressCase kAddresses[] = {
    {"7",
     {0xAA, 0xAA, 0x05, 0x07, 0xFF, 0x07, 0xFA, 0x00},
     {0xAA, 0xAA, 0x04, 0x07, 0x01, 0x02, 0x00}},
    {"300", {}, {0xAA, 0xAA, 0x04, 0x02, 0x01, 0x07, 0x00}},
    {"abc", {}, {0xAA, 0xAA, 0x04, 0x02, 0x01, 0x07, 0x00}},
};

TEST(MainWindow, AddressButtonSendsAndAdoptsOnlyAByteAddress) {
  for (const auto& c : kAddresses) {
    SCOPED_TRACE(c.text);
    WindowHarness h;
    h.click("Command1");
    h.find<QLineEdit>("Text2")->setText(QString::fromLatin1(c.text));
    h.click("Dizhi");
    std::vector<ByteBlock> expected;
    if (!c.addressFrame.empty()) expected.push_back(c.addressFrame);
    // Comparing the whole list also shows that opening the port wrote nothing.
    EXPECT_EQ(h.port.written, expected);
    h.click("sudu1");
    EXPECT_EQ(h.port.written.back(), c.nextSpeed1);
  }
}

TEST(MainWindow, PortToggleShowsCaptionIndicatorAndErrorText) {
  WindowHarness h;
  QSignalSpy failures(&h.session, &Session::failureShown);
  h.port.openFailure = SerialStatus::failure(SerialError::NoSuchPort, "no /dev/ttyS0");
  // The caption changes even though the opening fails, so it does not tell whether the port is
  // open; the indicator colour and the status line do that here.
  h.click("Command1");
  EXPECT_EQ(h.find<QPushButton>("Command1")->text(), QStringLiteral("关闭串口"));
  EXPECT_EQ(h.statusText(), QStringLiteral("串口不存在"));
  EXPECT_EQ(h.find("Label22")->toolTip(), QStringLiteral("no /dev/ttyS0"));
  EXPECT_EQ(colourOf(h.find("Shape1")), 0x80000007u);
  ASSERT_EQ(failures.count(), 1);
  // The signal's second argument carries the same detail text as the tooltip.
  EXPECT_EQ(failures[0][1].toString(), QStringLiteral("no /dev/ttyS0"));

  h.port.openFailure = {};
  h.click("Command1");  // the brief opening succeeds and the port ends closed
  h.click("Command1");
  EXPECT_TRUE(h.port.isOpen());
  EXPECT_EQ(h.find<QPushButton>("Command1")->text(), QStringLiteral("关闭串口"));
  EXPECT_EQ(h.statusText(), QString());

  // Editing the port number resets the caption and the indicator at once, but the old port stays
  // open until the next click opens the new number.
  QTest::keyClicks(h.find<QLineEdit>("Text1"), "3");
  EXPECT_EQ(h.find<QPushButton>("Command1")->text(), QStringLiteral("打开串口"));
  EXPECT_EQ(colourOf(h.find("Shape1")), 0x80000007u);
  EXPECT_TRUE(h.port.isOpen());
  h.click("Command1");
  EXPECT_EQ(h.port.number(), 13);  // "1" with "3" typed after it
  EXPECT_TRUE(h.port.isOpen());
  EXPECT_EQ(colourOf(h.find("Shape1")), 0x000000FFu);
}

TEST(MainWindow, BaudBoxAppliesOnlyTheSixRates) {
  WindowHarness h;
  auto* baud = h.find<QComboBox>("Combo1");
  QTest::keyClick(baud, Qt::Key_Down);  // picks the row after 9600
  EXPECT_EQ(h.port.settings(), QStringLiteral("19200,N,8,1"));
  // Selecting everything first makes the typed rate replace the old text instead of being added to
  // it.
  baud->lineEdit()->selectAll();
  QTest::keyClicks(baud->lineEdit(), "2400");
  EXPECT_EQ(h.port.settings(), QStringLiteral("2400,N,8,1"));
  // With the blank the text is no longer one of the six rates: the box keeps showing it, and the
  // port keeps the last valid setting.
  QTest::keyClicks(baud->lineEdit(), " ");
  EXPECT_EQ(baud->currentText(), QStringLiteral("2400 "));
  EXPECT_EQ(h.port.settings(), QStringLiteral("2400,N,8,1"));
}

TEST(MainWindow, VanishedDeviceClosesThePortAndSaysSo) {
  WindowHarness h;
  h.click("Command1");
  h.click("LX_shuchu");
  h.port.unplug();
  // Waits for the message first; the port, caption and indicator are checked once the loss has
  // been noticed.
  ASSERT_TRUE(waitFor([&] { return h.statusText() == QStringLiteral("串口已断开"); }));
  EXPECT_FALSE(h.port.isOpen());
  EXPECT_EQ(h.find<QPushButton>("Command1")->text(), QStringLiteral("打开串口"));
  EXPECT_EQ(colourOf(h.find("Shape1")), 0x80000007u);
}

TEST(MainWindow, LogLineThatCannotBeWrittenIsShownInTheStatusLine) {
  WindowHarness h;
  h.click("Command1");
  h.click("LX_shuchu");
  // Takes the directory away from under the running log, so the line for the next frame has
  // nowhere to go.
  ASSERT_TRUE(QDir(h.logDir).removeRecursively());
  h.port.receive(measurementFrame(2, 0, 0));
  ASSERT_TRUE(waitFor([&] { return h.statusText() == QStringLiteral("日志写入失败"); }));
  EXPECT_FALSE(h.find("Label22")->toolTip().isEmpty());
}

struct EndCase {
  const char* what;
  bool escape;
  bool save;
};

// Both ways to end are paired with both choices, as Esc must act just like the end button.
const EndCase kEnds[] = {
    {"end button, saved", false, true},
    {"end button, not saved", false, false},
    {"Esc, saved", true, true},
    {"Esc, not saved", true, false},
};

TEST(MainWindow, EndButtonAndEscKeepTheLogWhenSavedAndDeleteItOtherwise) {
  for (const auto& c : kEnds) {
    SCOPED_TRACE(c.what);
    WindowHarness h;
    // The window has to be visible first, or the isVisible() check after ending would prove
    // nothing.
    h.window.show();
    h.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&h.window));
    h.click("Command1");
    h.session.receiveCycle().tick();  // sets the clock texts: 09:05
    if (c.save) h.click("WJ_baocun");
    if (c.escape) {
      QTest::keyClick(&h.window, Qt::Key_Escape);
    } else {
      h.click("jieshu");
    }
    EXPECT_FALSE(h.window.isVisible());
    EXPECT_FALSE(h.port.isOpen());
    // The working name is gone either way: with saving, one file with the time in its name is
    // left, without it the directory is empty.
    EXPECT_FALSE(QFile::exists(h.workingLog()));
    const QStringList files = QDir(h.logDir).entryList(QDir::Files);
    ASSERT_EQ(files.size(), c.save ? 1 : 0);
    if (c.save) {
      EXPECT_TRUE(files[0].endsWith(QStringLiteral(" 09.05.txt"))) << files[0].toStdString();
    }
  }
}

// WJ_baocun was clicked, yet the log keeps its working name: the renaming belongs to the end
// button and Esc, not to the close box.
TEST(MainWindow, CloseBoxEndsAtOnceLeavingTheWorkingLog) {
  WindowHarness h;
  h.window.show();
  h.click("WJ_baocun");
  h.click("Command1");
  h.click("LX_shuchu");
  h.window.close();
  EXPECT_FALSE(h.window.isVisible());
  EXPECT_FALSE(h.port.isOpen());
  EXPECT_FALSE(h.session.tickTimer().isActive());
  EXPECT_EQ(QDir(h.logDir).entryList(QDir::Files), QStringList{workingLogName()});
}

TEST(MainWindow, LogThatCannotBeKeptLeavesTheWindowOpen) {
  WindowHarness h;
  h.window.show();
  h.click("WJ_baocun");
  // With the working log gone there is nothing to keep, so ending fails; the window must stay open
  // to show the error.
  ASSERT_TRUE(QFile::remove(h.workingLog()));
  h.click("jieshu");
  EXPECT_TRUE(h.window.isVisible());
  EXPECT_EQ(h.statusText(), QStringLiteral("日志保存失败"));
  EXPECT_FALSE(h.find("Label22")->toolTip().isEmpty());
}

}  // namespace
}  // namespace varendal
