/*
 * Builds the two outgoing frames in zero-filled buffers, so the closing 00 bytes need no code of
 * their own. The check is computed last because it covers the bytes before it.
 */
#include "command_frames.h"

#include "measurement_frame.h"

namespace varendal {

ByteBlock buildCommandFrame(std::uint8_t address, std::uint8_t commandCode) {
  ByteBlock frame(commandCode == code::kX0Negative ? 8 : 7, 0x00);
  frame[0] = 0xAA;
  frame[1] = 0xAA;
  frame[2] = kCommandFrameKind;
  frame[3] = address;
  frame[4] = commandCode;
  // Address 00 with code A0 gives AA^AA^04^00^A0 = A4.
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
  // The address occurs twice and cancels out, so this is FA for any address.
  frame[6] = xorOf(std::span(frame).first(6));
  return frame;
}

}  // namespace varendal
