/*
 * Describes the window's labels, boxes, circle and plain buttons as constant rows, and converts
 * their twips to pixel rectangles. buildControls turns the rows into widgets; MainWindow and
 * ReadoutLabels later find those widgets by name and type. The table is therefore a contract with
 * both: the strings used there must match the names here.
 */
#include "control_layout.h"

namespace varendal {

namespace {

using K = ControlKind;
using F = FontFace;

// Changing a row's name or kind breaks lookups elsewhere: Text2, for example, is searched for as a
// QLineEdit, so it has to stay a TextBox. A row with a named face must also give its point size,
// while Default rows leave it at 0 because no font is set for them. Text2's text here is replaced
// during start-up.
constexpr ControlEntry kControls[] = {
    {"Label6", K::Label, 840, 120, 255, 255, "", colour::kRed},
    {"Label1", K::Label, 1560, 120, 5895, 375, " ", colour::kTitleBarText, F::Song, 12},
    {"Label10", K::Label, 120, 720, 1095, 375, "x轴角度：", colour::kInactiveBorder, F::Song, 10.5},
    {"Label4", K::Label, 1080, 600, 1095, 375, " ", colour::kTitleBarText, F::Song, 12},
    {"Label11", K::Label, 2280, 720, 1095, 255, "y轴角度：", colour::kInactiveBorder, F::Song,
     10.5},
    {"Label5", K::Label, 3240, 600, 1095, 375, " ", colour::kTitleBarText, F::Song, 12},
    {"Label8", K::Label, 4440, 600, 2115, 315, " ", colour::kInactiveBorder, F::Song, 12},
    {"Label22", K::Label, 7620, 660, 1155, 315, "", colour::kInactiveBorder},
    {"Label2", K::Label, 1080, 1080, 1095, 375, " ", colour::kTitleBarText, F::Song, 12},
    {"Label3", K::Label, 3240, 1080, 1095, 375, " ", colour::kTitleBarText, F::Song, 12},
    {"Label14", K::Label, 6780, 1080, 735, 195, "波特率", colour::kInactiveBorder},
    {"Label13", K::Label, 7740, 1080, 735, 195, "选择串口", colour::kActiveBorder},
    {"Combo1", K::ComboBox, 6540, 1320, 1215, 360, "9600", std::nullopt, F::Li, 12},
    {"Text1", K::TextBox, 7800, 1320, 495, 315, "1", std::nullopt, F::Song, 12},
    {"Shape1", K::Circle, 8460, 1380, 195, 195, "", colour::kBlack},
    {"Label7", K::Label, 1080, 1680, 1095, 375, " ", colour::kTitleBarText, F::Song, 12},
    {"Label9", K::Label, 120, 1800, 975, 255, "地址号：", colour::kInactiveBorder, F::Song, 10.5},
    {"Text2", K::TextBox, 3240, 1680, 1095, 372, "Text2", std::nullopt, F::Song, 10.5},
    {"Dizhi", K::Button, 4560, 1680, 1095, 372, "写地址"},
    {"Command1", K::Button, 7440, 1800, 1155, 495, "打开串口"},
    {"WJ_baocun", K::Button, 7440, 4320, 1215, 495, "保存文件", colour::kLightGreen},
    {"jieshu", K::Button, 7440, 5160, 1215, 492, "结束", colour::kRed},
    {"Command18", K::Button, 3000, 5640, 1215, 492, "写入参数", std::nullopt, F::Default, 0, false},
    {"Command19", K::Button, 4440, 5640, 1215, 492, "读出参数", std::nullopt, F::Default, 0, false},
    // Added beside the described controls, in free places: the plot window, the search.
    {"QX_tu", K::Button, 5880, 4920, 1215, 492, "曲线图"},
    {"CZ_chuanganqi", K::Button, 5880, 5640, 1215, 492, "查找传感器"},
};

}  // namespace

// Each of the four values is rounded on its own, so the right edge is the rounded left plus the
// rounded width. Dizhi's 372 twips of height, 24.8 pixels, become (372 + 7) / 15 = 25.
QRect twipsRect(int left, int top, int width, int height) {
  return QRect(twipsToPixels(left), twipsToPixels(top), twipsToPixels(width),
               twipsToPixels(height));
}

std::span<const ControlEntry> windowControls() { return kControls; }

}  // namespace varendal
