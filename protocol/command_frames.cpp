#include "command_frames.h"

#include "measurement_frame.h"

namespace varendal {

namespace {

constexpr CommandButton kButtons[] = {
    {"sudu1", "速度1", 0x01, true, false},
    {"sudu2", "速度2", 0x02, true, false},
    {"sudu3", "速度3", 0x03, true, false},
    {"sudu4", "速度4", 0x04, true, false},
    {"sudu5", "速度5", 0x05, true, false},
    {"Danci", "单次输出", 0xA0, true, true},
    {"LX_shuchu", "连续输出", 0xA1, true, true},
    {"KS_biaoding", "开始标定", 0xA1, true, true},
    {"X_zuida", "x最大", 0xB0, false, false},
    {"X_zuixiao", "x最小", 0xB1, false, false},
    {"Y_zuida", "y最大", 0xB2, false, false},
    {"Y_zuixiao", "y最小", 0xB3, false, false},
    {"JL_max", "纪录最大值", 0xB4, false, false},
    {"X0_zheng", "X0+", 0xB6, true, false},
    {"X0_fu", "X0-", 0xB7, true, false},
    {"X1_zheng", "X1+", 0xB8, false, false},
    {"X1_fu", "X1-", 0xB9, false, false},
    {"Y0_zheng", "Y0+", 0xBA, true, false},
    {"Y0_fu", "Y0-", 0xBB, true, false},
    {"Y1_zheng", "Y1+", 0xBC, false, false},
    {"Y1_fu", "Y1-", 0xBD, false, false},
    {"JL_lingdian", "纪录零点", 0xBE, true, false},
    {"XX_0", "x角置零", 0xD0, true, false},
    {"YY_0", "y角置零", 0xD1, true, false},
    {"HF_shezhi", "恢复工厂零点", 0xD2, true, false},
    {"ASCII", "ascii输出", 0xF0, true, false},
    {"Hexx", "hex输出", 0xF1, true, false},
};

}  // namespace

std::span<const CommandButton> commandButtons() { return kButtons; }

ByteBlock buildCommandFrame(std::uint8_t address, std::uint8_t commandCode) {
  ByteBlock frame(commandCode == code::kX0Negative ? 8 : 7, 0x00);
  frame[0] = 0xAA;
  frame[1] = 0xAA;
  frame[2] = kCommandFrameKind;
  frame[3] = address;
  frame[4] = commandCode;
  frame[5] = xorOf(std::span(frame).first(5));
  return frame;
}

ByteBlock buildAddressFrame(std::uint8_t newAddress) {
  ByteBlock frame(8, 0x00);
  frame[0] = 0xAA;
  frame[1] = 0xAA;
  frame[2] = kAddressFrameKind;
  frame[3] = newAddress;
  frame[4] = 0xFF;
  frame[5] = newAddress;
  frame[6] = xorOf(std::span(frame).first(6));
  return frame;
}

}  // namespace varendal
