// The serial layer's status words. Every port operation except
// port_char_ready, port_tx_ready and port_carrier leaves one of these; the
// word keeps its value until the next such operation.
#pragma once

#include <cstdint>

namespace zolt {

inline constexpr uint16_t kPortOk = 0;
inline constexpr uint16_t kPortNotOpen = 12901;     // no port is open
inline constexpr uint16_t kPortBadIndex = 12902;    // port index out of range
inline constexpr uint16_t kPortNoDriver = 12903;    // the selected device is "None"
inline constexpr uint16_t kPortOpenFailed = 12904;  // the line could not be opened (see port_error_text)
inline constexpr uint16_t kPortNoUart = 12905;      // no UART at that base address
inline constexpr uint16_t kPortBadIrq = 12906;      // IRQ above 15
inline constexpr uint16_t kPortHungUp = 12910;      // a read or write after the caller hung up
inline constexpr uint16_t kPortTxOverflow = 12911;  // transmit queue full, the byte was dropped
inline constexpr uint16_t kPortTimeOut = 12923;     // no byte within the time given

}  // namespace zolt
