// The 12-byte image of a UART's state that port_save_state hands out and
// port_restore_state takes back. The drivers without registers use an image
// of zeros.
#pragma once

#include <array>
#include <cstdint>

#include "platform/line/connection.h"

namespace zolt {

using PortImage = std::array<uint8_t, 12>;

namespace image {
inline constexpr int kIer = 0;        // interrupt enable register
inline constexpr int kMcr = 1;        // modem control register
inline constexpr int kLcr = 2;        // line control register
inline constexpr int kDivisorLo = 3;  // divisor latch, 115200 / rate
inline constexpr int kDivisorHi = 4;
inline constexpr int kFcr = 5;  // FIFO control as last written
inline constexpr int kIrq = 6;
inline constexpr int kVector = 7;     // interrupt vector number
inline constexpr int kPicMasked = 8;  // 1 when the IRQ is masked at the PIC
inline constexpr int kScratch = 9;    // scratch register
inline constexpr int kBaseLo = 10;    // the port's base address
inline constexpr int kBaseHi = 11;
}  // namespace image

inline constexpr uint8_t kMcrDtr = 0x01;
inline constexpr uint8_t kMcrRts = 0x02;
inline constexpr uint8_t kMcrOut2 = 0x08;  // gates the UART's interrupt line
inline constexpr uint8_t kIerReceive = 0x01;
inline constexpr int32_t kUartClockRate = 115200;

uint8_t lcr_from_line(const LineSettings& line);
uint16_t divisor_from_rate(int32_t rate);
// Rate and framing as the registers of the image say.
LineSettings line_from_image(const PortImage& regs);
uint16_t image_divisor(const PortImage& regs);
// The FIFO control byte for "on" with a receive trigger level of 1, 4, 8 or
// 14 bytes (another level takes the next lower one).
uint8_t fifo_control(bool on, int trigger_level);

}  // namespace zolt
