/*
 * Converts line settings (rate, data bits, parity, stop bits) to the register bytes of a UART
 * image and back, clamping what the registers cannot hold.
 */
#include "serial/uart_image.h"

namespace zolt {

uint8_t lcr_from_line(const LineSettings& line) {
  uint8_t lcr = 0;
  int data = line.data_bits < 5 ? 5 : line.data_bits > 8 ? 8 : line.data_bits;
  lcr |= static_cast<uint8_t>(data - 5);
  if (line.stop_bits >= 2) lcr |= 0x04;
  if (line.parity == 'O' || line.parity == 'o') lcr |= 0x08;
  if (line.parity == 'E' || line.parity == 'e') lcr |= 0x18;
  return lcr;
}

// The division drops the remainder, so a rate may not survive the round trip: 100000 gives divisor
// 1, which line_from_image reads as 115200.
uint16_t divisor_from_rate(int32_t rate) {
  if (rate <= 0) return 1;
  int32_t d = kUartClockRate / rate;
  if (d < 1) d = 1;
  if (d > 0xFFFF) d = 0xFFFF;
  return static_cast<uint16_t>(d);
}

uint16_t image_divisor(const PortImage& regs) {
  return static_cast<uint16_t>(regs[image::kDivisorLo] | regs[image::kDivisorHi] << 8);
}

LineSettings line_from_image(const PortImage& regs) {
  LineSettings line;
  uint16_t divisor = image_divisor(regs);
  // A divisor of 0, as in an all-zero image, is reported as rate 0 instead of being divided by.
  line.rate = divisor == 0 ? 0 : kUartClockRate / divisor;
  uint8_t lcr = regs[image::kLcr];
  line.data_bits = static_cast<uint8_t>((lcr & 0x03) + 5);
  line.stop_bits = (lcr & 0x04) ? 2 : 1;
  line.parity = (lcr & 0x08) == 0 ? 'N' : (lcr & 0x10) ? 'E' : 'O';
  return line;
}

uint8_t fifo_control(bool on, int trigger_level) {
  if (!on) return 0;
  uint8_t trigger = trigger_level >= 14 ? 0xC0 : trigger_level >= 8 ? 0x80 : trigger_level >= 4 ? 0x40 : 0x00;
  return static_cast<uint8_t>(0x01 | trigger);
}

}  // namespace zolt
