/*
 * Constant tables that the window tests loop over; nothing here runs. kControls describes the
 * window at start-up, kSends gives the exact bytes for the command buttons that are enabled then,
 * and kSilentButtons names the buttons that must send nothing. The tables are tied together by
 * control name, which is also the object name the tests search for. Enabling or disabling a
 * command button therefore means changing its kControls row and moving its name between the other
 * two tables.
 */
#pragma once

// What the operator's window holds, written out from the window's description: every
// control with its place, text, state, colour and font, and the frame of every command.
#include <cstdint>
#include <optional>

#include "byte_block.h"

namespace varendal {

// The window's controls as the operator sees them: twips, text, state, colour, font.
struct ControlRow {
  // Must equal the widget's object name, or the lookup finds nothing.
  const char* name;
  // In twips, 15 to the pixel: Combo1 at 6540, 1320 with size 1215 by 360 is expected at 436, 88
  // with size 81 by 24.
  int left, top, width, height;
  // Compared exactly, so a single blank and an empty string are different expectations.
  const char* text;  // nullptr: the control shows no text
  bool enabled;
  // Empty means that the control carries no colour at all; 0x00000000 is a real value, black, as
  // in Shape1.
  std::optional<std::uint32_t> colour;
  // When it is nullptr the font is not checked; otherwise the font must also be bold.
  const char* family = nullptr;  // nullptr: the window's default font
  // In points, and read only when a family is given.
  double points = 0;
};

// Keeps the rows short; it converts to an empty optional in the colour column.
inline constexpr auto kNone = std::nullopt;
inline const char* const kSong = "宋体";
inline const char* const kLi = "隶书";

// Rows may leave out the last two fields, which then take their defaults: Label6 stops after its
// colour and so has no font check. Dizhi is enabled but missing from kSends, because what it sends
// depends on the address field.
inline const ControlRow kControls[] = {
    {"Label6", 840, 120, 255, 255, "", true, 0x000000FF},
    {"Label1", 1560, 120, 5895, 375, " ", true, 0x80000009, kSong, 12},
    {"Label10", 120, 720, 1095, 375, "x轴角度：", true, 0x8000000B, kSong, 10.5},
    {"Label4", 1080, 600, 1095, 375, " ", true, 0x80000009, kSong, 12},
    {"Label11", 2280, 720, 1095, 255, "y轴角度：", true, 0x8000000B, kSong, 10.5},
    {"Label5", 3240, 600, 1095, 375, " ", true, 0x80000009, kSong, 12},
    {"Label8", 4440, 600, 2115, 315, " ", true, 0x8000000B, kSong, 12},
    {"Label22", 7620, 660, 1155, 315, "", true, 0x8000000B},
    {"Label2", 1080, 1080, 1095, 375, " ", true, 0x80000009, kSong, 12},
    {"Label3", 3240, 1080, 1095, 375, " ", true, 0x80000009, kSong, 12},
    {"Label14", 6780, 1080, 735, 195, "波特率", true, 0x8000000B},
    {"Label13", 7740, 1080, 735, 195, "选择串口", true, 0x8000000A},
    {"Combo1", 6540, 1320, 1215, 360, "9600", true, kNone, kLi, 12},
    {"Text1", 7800, 1320, 495, 315, "1", true, kNone, kSong, 12},
    {"Shape1", 8460, 1380, 195, 195, nullptr, true, 0x00000000},
    {"Label7", 1080, 1680, 1095, 375, " ", true, 0x80000009, kSong, 12},
    {"Label9", 120, 1800, 975, 255, "地址号：", true, 0x8000000B, kSong, 10.5},
    {"Text2", 3240, 1680, 1095, 372, "2", true, kNone, kSong, 10.5},
    {"Dizhi", 4560, 1680, 1095, 372, "写地址", true, kNone},
    {"Command1", 7440, 1800, 1155, 495, "打开串口", true, kNone},
    {"sudu1", 120, 2520, 1215, 492, "速度1", true, kNone},
    {"X_zuida", 1560, 2520, 1215, 492, "x最大", false, kNone},
    {"X0_zheng", 3000, 2520, 1215, 492, "X0+", true, kNone},
    {"X1_zheng", 4440, 2520, 1215, 492, "X1+", false, kNone},
    {"XX_0", 5880, 2520, 1215, 492, "x角置零", true, kNone},
    {"KS_biaoding", 7440, 2520, 1215, 492, "开始标定", true, 0x00008000},
    {"sudu2", 120, 3120, 1215, 492, "速度2", true, kNone},
    {"X_zuixiao", 1560, 3120, 1215, 492, "x最小", false, kNone},
    {"X0_fu", 3000, 3120, 1215, 492, "X0-", true, kNone},
    {"X1_fu", 4440, 3120, 1215, 492, "X1-", false, kNone},
    {"YY_0", 5880, 3120, 1215, 492, "y角置零", true, kNone},
    {"Danci", 7440, 3120, 1215, 492, "单次输出", true, 0x0080FF80},
    {"sudu3", 120, 3720, 1215, 492, "速度3", true, kNone},
    {"Y_zuida", 1560, 3720, 1215, 492, "y最大", false, kNone},
    {"Y0_zheng", 3000, 3720, 1215, 492, "Y0+", true, kNone},
    {"Y1_zheng", 4440, 3720, 1215, 492, "Y1+", false, kNone},
    {"HF_shezhi", 5880, 3720, 1215, 492, "恢复工厂零点", true, kNone},
    {"LX_shuchu", 7440, 3720, 1215, 492, "连续输出", true, 0x0080FF80},
    {"sudu4", 120, 4320, 1215, 492, "速度4", true, kNone},
    {"Y_zuixiao", 1560, 4320, 1215, 492, "y最小", false, kNone},
    {"Y0_fu", 3000, 4320, 1215, 492, "Y0-", true, kNone},
    {"Y1_fu", 4440, 4320, 1215, 492, "Y1-", false, kNone},
    {"WJ_baocun", 7440, 4320, 1215, 495, "保存文件", true, 0x0080FF80},
    {"sudu5", 120, 4920, 1215, 492, "速度5", true, kNone},
    {"JL_max", 1560, 4920, 1215, 492, "纪录最大值", false, 0x0080FFFF},
    {"JL_lingdian", 4440, 4920, 1215, 492, "纪录零点", true, 0x0080FFFF},
    {"jieshu", 7440, 5160, 1215, 492, "结束", true, 0x000000FF},
    {"Hexx", 120, 5640, 1215, 492, "hex输出", true, kNone},
    {"ASCII", 1560, 5640, 1215, 492, "ascii输出", true, kNone},
    {"Command18", 3000, 5640, 1215, 492, "写入参数", false, kNone},
    {"Command19", 4440, 5640, 1215, 492, "读出参数", false, kNone},
    {"QX_tu", 5880, 4920, 1215, 492, "曲线图", true, kNone},
    {"CZ_chuanganqi", 5880, 5640, 1215, 492, "查找传感器", true, kNone},
};

// One button and the whole frame its click must write. In these frames the sixth byte is the XOR
// of the third to fifth: for Danci 0x04 ^ 0x02 ^ 0xA0 = 0xA6. A changed address or code changes
// that byte too. Blocks are compared whole, so length counts as well: the frame of X0_fu has eight
// bytes, the others seven.
struct SendCase {
  const char* button;
  ByteBlock bytes;
};

// Every enabled command button with the device address 2 of start-up.
inline const SendCase kSends[] = {
    {"sudu1", {0xAA, 0xAA, 0x04, 0x02, 0x01, 0x07, 0x00}},
    {"sudu2", {0xAA, 0xAA, 0x04, 0x02, 0x02, 0x04, 0x00}},
    {"sudu3", {0xAA, 0xAA, 0x04, 0x02, 0x03, 0x05, 0x00}},
    {"sudu4", {0xAA, 0xAA, 0x04, 0x02, 0x04, 0x02, 0x00}},
    {"sudu5", {0xAA, 0xAA, 0x04, 0x02, 0x05, 0x03, 0x00}},
    {"Danci", {0xAA, 0xAA, 0x04, 0x02, 0xA0, 0xA6, 0x00}},
    {"LX_shuchu", {0xAA, 0xAA, 0x04, 0x02, 0xA1, 0xA7, 0x00}},
    {"KS_biaoding", {0xAA, 0xAA, 0x04, 0x02, 0xA1, 0xA7, 0x00}},
    {"X0_zheng", {0xAA, 0xAA, 0x04, 0x02, 0xB6, 0xB0, 0x00}},
    {"X0_fu", {0xAA, 0xAA, 0x04, 0x02, 0xB7, 0xB1, 0x00, 0x00}},
    {"Y0_zheng", {0xAA, 0xAA, 0x04, 0x02, 0xBA, 0xBC, 0x00}},
    {"Y0_fu", {0xAA, 0xAA, 0x04, 0x02, 0xBB, 0xBD, 0x00}},
    {"JL_lingdian", {0xAA, 0xAA, 0x04, 0x02, 0xBE, 0xB8, 0x00}},
    {"XX_0", {0xAA, 0xAA, 0x04, 0x02, 0xD0, 0xD6, 0x00}},
    {"YY_0", {0xAA, 0xAA, 0x04, 0x02, 0xD1, 0xD7, 0x00}},
    {"HF_shezhi", {0xAA, 0xAA, 0x04, 0x02, 0xD2, 0xD4, 0x00}},
    {"ASCII", {0xAA, 0xAA, 0x04, 0x02, 0xF0, 0xF6, 0x00}},
    {"Hexx", {0xAA, 0xAA, 0x04, 0x02, 0xF1, 0xF7, 0x00}},
};

// The same names as the kControls rows with enabled set to false. They are clicked with the port
// open, so silence comes from the button and not from a closed port.
inline const char* const kSilentButtons[] = {"X_zuida", "X_zuixiao", "Y_zuida",  "Y_zuixiao",
                                             "JL_max",  "X1_zheng",  "X1_fu",    "Y1_zheng",
                                             "Y1_fu",   "Command18", "Command19"};

}  // namespace varendal
