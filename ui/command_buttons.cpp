/*
 * Holds the fixed table of command buttons and hands it out as a read-only view. buildControls
 * walks it to make and place the widgets, then MainWindow::wireCommands walks it again and
 * connects the widget of the same name to CommandPanel::sendCommand with the row's code and
 * polling flag. Nothing here changes at run time, so a button's look and its effect are both
 * settled by its row.
 */
#include "command_buttons.h"

#include "command_frames.h"

namespace varendal {

namespace {

// Every command button has the same size.
constexpr int kWidth = 1215;
// In twips: at 15 to the pixel, 1215 becomes 81 pixels, and 492, which is 32.8, rounds to 33.
constexpr int kHeight = 492;

// The name ties widget to command, so it must be unique here and among the names in
// control_layout.cpp. Tops of 2520 and 3120 land on pixels 168 and 208, which leaves 7 pixels
// between buttons 33 high. A row without a colour keeps the native button look.
constexpr CommandButton kButtons[] = {
    {"sudu1", "速度1", code::kSpeed1, true, false, 120, 2520, kWidth, kHeight},
    {"sudu2", "速度2", code::kSpeed2, true, false, 120, 3120, kWidth, kHeight},
    {"sudu3", "速度3", code::kSpeed3, true, false, 120, 3720, kWidth, kHeight},
    {"sudu4", "速度4", code::kSpeed4, true, false, 120, 4320, kWidth, kHeight},
    {"sudu5", "速度5", code::kSpeed5, true, false, 120, 4920, kWidth, kHeight},
    {"Danci", "单次输出", code::kSingleOutput, true, true, 7440, 3120, kWidth, kHeight,
     colour::kLightGreen},
    {"LX_shuchu", "连续输出", code::kContinuousOutput, true, true, 7440, 3720, kWidth, kHeight,
     colour::kLightGreen},
    {"KS_biaoding", "开始标定", code::kContinuousOutput, true, true, 7440, 2520, kWidth, kHeight,
     colour::kGreen},
    {"X_zuida", "x最大", code::kXMaximum, false, false, 1560, 2520, kWidth, kHeight},
    {"X_zuixiao", "x最小", code::kXMinimum, false, false, 1560, 3120, kWidth, kHeight},
    {"Y_zuida", "y最大", code::kYMaximum, false, false, 1560, 3720, kWidth, kHeight},
    {"Y_zuixiao", "y最小", code::kYMinimum, false, false, 1560, 4320, kWidth, kHeight},
    {"JL_max", "纪录最大值", code::kRecordMaximum, false, false, 1560, 4920, kWidth, kHeight,
     colour::kLightYellow},
    {"X0_zheng", "X0+", code::kX0Positive, true, false, 3000, 2520, kWidth, kHeight},
    {"X0_fu", "X0-", code::kX0Negative, true, false, 3000, 3120, kWidth, kHeight},
    {"X1_zheng", "X1+", code::kX1Positive, false, false, 4440, 2520, kWidth, kHeight},
    {"X1_fu", "X1-", code::kX1Negative, false, false, 4440, 3120, kWidth, kHeight},
    {"Y0_zheng", "Y0+", code::kY0Positive, true, false, 3000, 3720, kWidth, kHeight},
    {"Y0_fu", "Y0-", code::kY0Negative, true, false, 3000, 4320, kWidth, kHeight},
    {"Y1_zheng", "Y1+", code::kY1Positive, false, false, 4440, 3720, kWidth, kHeight},
    {"Y1_fu", "Y1-", code::kY1Negative, false, false, 4440, 4320, kWidth, kHeight},
    {"JL_lingdian", "纪录零点", code::kRecordZero, true, false, 4440, 4920, kWidth, kHeight,
     colour::kLightYellow},
    {"XX_0", "x角置零", code::kZeroX, true, false, 5880, 2520, kWidth, kHeight},
    {"YY_0", "y角置零", code::kZeroY, true, false, 5880, 3120, kWidth, kHeight},
    {"HF_shezhi", "恢复工厂零点", code::kFactoryZero, true, false, 5880, 3720, kWidth, kHeight},
    {"ASCII", "ascii输出", code::kAsciiOutput, true, false, 1560, 5640, kWidth, kHeight},
    {"Hexx", "hex输出", code::kHexOutput, true, false, 120, 5640, kWidth, kHeight},
};

}  // namespace

// The view points at a constant array with static lifetime, so callers may keep it.
std::span<const CommandButton> commandButtons() { return kButtons; }

}  // namespace varendal
