#include "serial/port_drivers.h"

#include <gtest/gtest.h>

#include "memory_port_fixture.h"
#include "serial/uart_image.h"

namespace zolt {
namespace {

struct NameCase {
  int code;
  const char* name;
};

class DeviceNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(DeviceNames, OfEachCode) { EXPECT_EQ(device_name(GetParam().code), GetParam().name); }

INSTANTIATE_TEST_SUITE_P(Codes, DeviceNames,
                         ::testing::Values(NameCase{1, "Uart"}, NameCase{2, "Fossil"}, NameCase{3, "Int14"},
                                           NameCase{4, "Digi14"}, NameCase{0, "None"}, NameCase{5, "None"},
                                           NameCase{-1, "None"}, NameCase{255, "None"}));

// ---- What each driver makes of the same line ----------------------------------

struct DriverCase {
  int device;
  bool serial_line;     // the line has its own settings: 38400 7E1
  int32_t rate;         // port_get_line's rate
  char parity;
  uint8_t data_bits;
  bool has_registers;   // port_save_state gives a register image
  bool drives_modem;    // port_set_modem reaches the line
};

class EachDriver : public MemoryPortTest, public ::testing::WithParamInterface<DriverCase> {
 protected:
  void SetUp() override {
    MemoryPortTest::SetUp();
    if (GetParam().serial_line) line.set_line(LineSettings{38400, 'E', 7, 1});
    open_port(GetParam().device);
  }
};

TEST_P(EachDriver, ReportsTheLine) {
  LineSettings got = port_get_line();
  EXPECT_EQ(port_status(), kPortOk);
  EXPECT_EQ(got.rate, GetParam().rate);
  EXPECT_EQ(got.parity, GetParam().parity);
  EXPECT_EQ(got.data_bits, GetParam().data_bits);
  EXPECT_EQ(got.stop_bits, 1);
}

TEST_P(EachDriver, SavesRegistersOnlyWhereThereAreSome) {
  PortImage image = port_save_state();
  EXPECT_EQ(port_status(), kPortOk);
  EXPECT_EQ(image != PortImage{}, GetParam().has_registers);
}

TEST_P(EachDriver, DrivesTheModemLinesWhereTheHardwareCan) {
  port_set_modem(false, true);
  EXPECT_EQ(port_status(), kPortOk);
  EXPECT_EQ(line.dtr(), !GetParam().drives_modem);
  EXPECT_TRUE(line.rts());
}

TEST_P(EachDriver, MovesBytesBothWays) {
  line.send_from_caller("hi");
  EXPECT_EQ(port_get_string_timed(2, 1), "hi");
  port_put_char('!');
  port_drain();
  EXPECT_EQ(line.written(), "!");
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, EachDriver,
    ::testing::Values(DriverCase{kDeviceUart, true, 38400, 'E', 7, true, true},
                      DriverCase{kDeviceUart, false, 115200, 'N', 8, true, true},
                      DriverCase{kDeviceFossil, true, 38400, 'E', 7, false, true},
                      DriverCase{kDeviceInt14, true, 0, 'E', 7, false, false},
                      DriverCase{kDeviceInt14, false, 0, 'N', 8, false, false},
                      DriverCase{kDeviceDigi14, true, 38400, 'E', 7, false, true}),
    [](const auto& info) {
      return std::string(device_name(info.param.device)) + (info.param.serial_line ? "SerialLine" : "Socket");
    });

using Drivers = MemoryPortTest;

TEST_F(Drivers, TheUartDriverServesBeforeASelection) {
  EXPECT_EQ(selected_device(), kDeviceUart);
  port_open_keep(0, 4096, 4096);
  PortImage image = port_save_state();
  EXPECT_EQ(image[image::kBaseLo] | image[image::kBaseHi] << 8, 0x3F8);
}

TEST_F(Drivers, NoneOpensNothing) {
  select_device(0);
  port_open_keep(0, 4096, 4096);
  EXPECT_EQ(port_status(), kPortNoDriver);
  EXPECT_FALSE(port_is_open());
  EXPECT_TRUE(asked_for.empty());
}

// ---- The UART driver's settings and register image --------------------------

struct UartCase {
  int index;
  uint16_t base;  // given to port_set_uart
  uint8_t irq;
  uint8_t vector;
  uint16_t want_base;
  uint8_t want_vector;
};

class UartSettings : public MemoryPortTest, public ::testing::WithParamInterface<UartCase> {};

TEST_P(UartSettings, LandInTheImage) {
  const UartCase& c = GetParam();
  port_set_uart(c.index, c.base, c.irq, c.vector);
  ASSERT_EQ(port_status(), kPortOk);
  port_open_keep(c.index, 4096, 4096);
  ASSERT_EQ(port_status(), kPortOk);
  PortImage image = port_save_state();
  EXPECT_EQ(image[image::kBaseLo] | image[image::kBaseHi] << 8, c.want_base);
  EXPECT_EQ(image[image::kIrq], c.irq);
  EXPECT_EQ(image[image::kVector], c.want_vector);
  EXPECT_EQ(port_uart_base(), c.want_base);
}

INSTANTIATE_TEST_SUITE_P(Irqs, UartSettings,
                         ::testing::Values(UartCase{0, 0, 4, 0, 0x3F8, 0x0C}, UartCase{1, 0, 7, 0, 0x2F8, 0x0F},
                                           UartCase{0, 0, 8, 0, 0x3F8, 0x70}, UartCase{2, 0, 10, 0, 0x3E8, 0x72},
                                           UartCase{3, 0x2E0, 3, 0x50, 0x2E0, 0x50},
                                           UartCase{4, 0x4E8, 5, 0, 0x4E8, 0x0D}));

TEST_F(Drivers, AnIrqAbove15IsRefused) {
  port_set_uart(0, 0, 16, 0);
  EXPECT_EQ(port_status(), kPortBadIrq);
}

TEST_F(Drivers, AUartWithoutABaseDoesNotOpen) {
  port_open_keep(4, 4096, 4096);  // COM5 has no usual address
  EXPECT_EQ(port_status(), kPortNoUart);
  EXPECT_TRUE(asked_for.empty());
  select_device(kDeviceFossil);
  port_open_keep(4, 4096, 4096);
  EXPECT_EQ(port_status(), kPortOk);
}

TEST_F(Drivers, TheOpenUartHooksItsInterrupt) {
  open_port();
  PortImage image = port_save_state();
  EXPECT_EQ(image[image::kIer], kIerReceive);
  EXPECT_EQ(image[image::kMcr], kMcrDtr | kMcrRts | kMcrOut2);
  EXPECT_EQ(image[image::kPicMasked], 0);
}

TEST_F(Drivers, RestoringTheImagePutsTheModemLinesBack) {
  open_port();
  PortImage saved = port_save_state();
  port_set_modem(false, false);
  ASSERT_FALSE(line.dtr());
  port_restore_state(saved);
  EXPECT_EQ(port_status(), kPortOk);
  EXPECT_TRUE(line.dtr());
  EXPECT_TRUE(line.rts());
  EXPECT_EQ(port_save_state(), saved);
}

TEST_F(Drivers, RestoringTheImagePutsTheRateBackOnASerialLine) {
  line.set_line(LineSettings{19200, 'N', 8, 1});
  open_port();
  PortImage saved = port_save_state();
  line.set_line(LineSettings{2400, 'N', 8, 1});
  port_restore_state(saved);
  ASSERT_TRUE(line.line_settings().has_value());
  EXPECT_EQ(line.line_settings()->rate, 19200);
}

struct CloseCase {
  bool restore;
  bool lower;
  bool modem_off_before;  // port_set_modem(off, off) while open
  bool dtr_after;
};

class UartClose : public MemoryPortTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(UartClose, RestoresAndLowersAsSet) {
  open_port();
  port_close_options(GetParam().restore, GetParam().lower);
  if (GetParam().modem_off_before) port_set_modem(false, false);
  port_close();
  EXPECT_EQ(port_status(), kPortOk);
  EXPECT_EQ(line.dtr(), GetParam().dtr_after);
  EXPECT_EQ(line.rts(), GetParam().dtr_after);
}

INSTANTIATE_TEST_SUITE_P(Options, UartClose,
                         ::testing::Values(CloseCase{true, false, false, true}, CloseCase{false, true, false, false},
                                           CloseCase{true, true, false, false}, CloseCase{true, false, true, true},
                                           CloseCase{false, false, true, false}));

TEST_F(Drivers, TheFossilCloseLeavesTheModemLinesAlone) {
  open_port(kDeviceFossil);
  port_close_options(true, true);
  port_close();
  EXPECT_TRUE(line.dtr());
}

TEST_F(Drivers, AnOpenLineShowsAsA16550AWithAFifo) {
  open_port();
  EXPECT_EQ(uart_type(0x3F8), 4);
  EXPECT_EQ(uart_type(0x2F8), 0);  // COM2 is not open
  EXPECT_EQ(uart_type(0), 0);
  uart_fifo(0x3F8, true, 8);
  EXPECT_EQ(port_status(), kPortOk);
  EXPECT_EQ(port_save_state()[image::kFcr], 0x81);
  uart_fifo(0x2F8, true, 8);
  EXPECT_EQ(port_status(), kPortNoUart);
}

struct FifoCase {
  bool on;
  int level;
  uint8_t control;
};

class FifoControl : public ::testing::TestWithParam<FifoCase> {};

TEST_P(FifoControl, Byte) { EXPECT_EQ(fifo_control(GetParam().on, GetParam().level), GetParam().control); }

INSTANTIATE_TEST_SUITE_P(Levels, FifoControl,
                         ::testing::Values(FifoCase{true, 1, 0x01}, FifoCase{true, 4, 0x41}, FifoCase{true, 8, 0x81},
                                           FifoCase{true, 14, 0xC1}, FifoCase{true, 10, 0x81},
                                           FifoCase{true, 0, 0x01}, FifoCase{false, 8, 0x00}));

struct LineCase {
  LineSettings line;
  uint8_t lcr;
  uint16_t divisor;
};

class LineRegisters : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineRegisters, RoundTrip) {
  const LineCase& c = GetParam();
  EXPECT_EQ(lcr_from_line(c.line), c.lcr);
  EXPECT_EQ(divisor_from_rate(c.line.rate), c.divisor);
  PortImage regs{};
  regs[image::kLcr] = c.lcr;
  regs[image::kDivisorLo] = static_cast<uint8_t>(c.divisor & 0xFF);
  regs[image::kDivisorHi] = static_cast<uint8_t>(c.divisor >> 8);
  EXPECT_EQ(line_from_image(regs), c.line);
}

INSTANTIATE_TEST_SUITE_P(Lines, LineRegisters,
                         ::testing::Values(LineCase{{115200, 'N', 8, 1}, 0x03, 1}, LineCase{{38400, 'E', 7, 1}, 0x1A, 3},
                                           LineCase{{2400, 'O', 8, 2}, 0x0F, 48},
                                           LineCase{{300, 'N', 5, 1}, 0x00, 384}));

}  // namespace
}  // namespace zolt
