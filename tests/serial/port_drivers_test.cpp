/*
 * Checks the serial drivers through the port functions, with an in-memory line in place of a real
 * one. A typical test prepares the line or the UART settings, opens a port, acts on it, and then
 * looks at the line itself or at the register image from port_save_state. The status is read right
 * after the call it belongs to, because later operations overwrite it. Tables of cases feed the
 * parameterised tests, while the pure conversions between settings and register bytes run without
 * a port.
 */
#include "serial/port_drivers.h"

#include <gtest/gtest.h>

#include "memory_port_fixture.h"
#include "serial/uart_image.h"
#include "support/case_name.h"

namespace zolt {
namespace {

struct NameCase {
  const char* name;
  int code;
  const char* device;
};

class DeviceNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(DeviceNames, NameTheDeviceOfEachDriverCode) { EXPECT_EQ(device_name(GetParam().code), GetParam().device); }

INSTANTIATE_TEST_SUITE_P(Codes, DeviceNames,
                         ::testing::Values(NameCase{"code_1", 1, "Uart"}, NameCase{"code_2", 2, "Fossil"},
                                           NameCase{"code_3", 3, "Int14"}, NameCase{"code_4", 4, "Digi14"},
                                           NameCase{"code_0", 0, "None"}, NameCase{"code_5", 5, "None"},
                                           NameCase{"code_minus_1", -1, "None"}, NameCase{"code_255", 255, "None"}),
                         testing::CaseName());

// ---- What each driver makes of the same line ----------------------------------

struct DriverCase {
  const char* name;
  int device;
  bool serial_line;  // the line has its own settings: 38400 7E1
  // 0 in the Int14 rows, even with the line at 38400: that driver reports parity and data bits but
  // no rate.
  int32_t rate;      // port_get_line's rate
  char parity;
  uint8_t data_bits;
  bool has_registers;  // port_save_state gives a register image
  bool drives_modem;   // port_set_modem reaches the line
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
  // A driver without registers still ends with kPortOk, so an image equal to a zeroed PortImage is
  // the sign that there was nothing to save.
  EXPECT_EQ(image != PortImage{}, GetParam().has_registers);
}

TEST_P(EachDriver, DrivesTheModemLinesWhereTheHardwareCan) {
  port_set_modem(false, true);
  EXPECT_EQ(port_status(), kPortOk);
  // DTR was asked to go off. It stays on where the driver cannot reach the line, and the status is
  // kPortOk in both cases, so a caller cannot learn from it whether the change took effect.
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
    ::testing::Values(DriverCase{"UartSerialLine", kDeviceUart, true, 38400, 'E', 7, true, true},
                      DriverCase{"UartSocket", kDeviceUart, false, 115200, 'N', 8, true, true},
                      DriverCase{"FossilSerialLine", kDeviceFossil, true, 38400, 'E', 7, false, true},
                      DriverCase{"Int14SerialLine", kDeviceInt14, true, 0, 'E', 7, false, false},
                      DriverCase{"Int14Socket", kDeviceInt14, false, 0, 'N', 8, false, false},
                      DriverCase{"Digi14SerialLine", kDeviceDigi14, true, 38400, 'E', 7, false, true}),
    testing::CaseName());

using Drivers = MemoryPortTest;

TEST_F(Drivers, TheUartDriverServesBeforeASelection) {
  EXPECT_EQ(selected_device(), kDeviceUart);
  port_open_keep(0, 4096, 4096);
  PortImage image = port_save_state();
  // The image keeps the base address as two bytes. The shift binds tighter than the or, so 0xF8 |
  // 0x03 << 8 gives 0x3F8, the usual COM1 address.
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
  const char* name;
  int index;
  // 0 stands for the usual address of that COM port, such as 0x2F8 for index 1; another value is
  // used as it is.
  uint16_t base;  // given to port_set_uart
  uint8_t irq;
  // 0 asks for the vector that belongs to the IRQ: 8 + irq up to IRQ 7 and 0x70 + (irq - 8) from
  // IRQ 8. IRQ 4 gives 0x0C and IRQ 10 gives 0x72. A nonzero value such as 0x50 is kept.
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
                         ::testing::Values(UartCase{"com1_irq4", 0, 0, 4, 0, 0x3F8, 0x0C},
                                           UartCase{"com2_irq7", 1, 0, 7, 0, 0x2F8, 0x0F},
                                           UartCase{"com1_irq8_on_the_second_controller", 0, 0, 8, 0, 0x3F8, 0x70},
                                           UartCase{"com3_irq10", 2, 0, 10, 0, 0x3E8, 0x72},
                                           UartCase{"com4_own_base_and_vector", 3, 0x2E0, 3, 0x50, 0x2E0, 0x50},
                                           UartCase{"com5_own_base", 4, 0x4E8, 5, 0, 0x4E8, 0x0D}),
                         testing::CaseName());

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
  // OUT2 belongs to the set because on a PC it gates the UART's interrupt to the controller; with
  // DTR and RTS alone no receive interrupt would arrive.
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
  // The rate is changed on the line itself, behind the driver's back. The saved image still holds
  // the divisor for 19200, 115200 / 19200 = 6, and the restore has to carry it through to the
  // line's own settings.
  line.set_line(LineSettings{2400, 'N', 8, 1});
  port_restore_state(saved);
  ASSERT_TRUE(line.line_settings().has_value());
  EXPECT_EQ(line.line_settings()->rate, 19200);
}

struct CloseCase {
  const char* name;
  bool restore;
  bool lower;
  bool modem_off_before;  // port_set_modem(off, off) while open
  // Expected for RTS as well. With lower set both end off, whatever restore says; with restore
  // alone both come back on, even after port_set_modem turned them off; with neither they stay as
  // they were left.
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
                         ::testing::Values(CloseCase{"restore_keeps_dtr", true, false, false, true},
                                           CloseCase{"lower_drops_dtr", false, true, false, false},
                                           CloseCase{"lower_wins_over_restore", true, true, false, false},
                                           CloseCase{"restore_raises_what_was_lowered", true, false, true, true},
                                           CloseCase{"neither_leaves_it_lowered", false, false, true, false}),
                         testing::CaseName());

TEST_F(Drivers, TheFossilCloseLeavesTheModemLinesAlone) {
  open_port(kDeviceFossil);
  // Both options are on, which with the UART driver would drop DTR, as in the case
  // lower_wins_over_restore. The Fossil driver's close leaves it on.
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
  // 0x81 is the enable bit 0x01 plus 0x80, the trigger level of 8 in the top two bits.
  EXPECT_EQ(port_save_state()[image::kFcr], 0x81);
  uart_fifo(0x2F8, true, 8);
  EXPECT_EQ(port_status(), kPortNoUart);
}

struct FifoCase {
  const char* name;
  bool on;
  // Levels between the four the chip offers round down: 10 gives the byte for 8, 0x81. 0 is raised
  // to 1, and with the FIFO off the level has no effect.
  int level;
  uint8_t control;
};

class FifoControl : public ::testing::TestWithParam<FifoCase> {};

TEST_P(FifoControl, GivesTheFcrByteOfEachLevel) {
  EXPECT_EQ(fifo_control(GetParam().on, GetParam().level), GetParam().control);
}

INSTANTIATE_TEST_SUITE_P(Levels, FifoControl,
                         ::testing::Values(FifoCase{"on_level_1", true, 1, 0x01}, FifoCase{"on_level_4", true, 4, 0x41},
                                           FifoCase{"on_level_8", true, 8, 0x81},
                                           FifoCase{"on_level_14", true, 14, 0xC1},
                                           FifoCase{"on_level_10", true, 10, 0x81},
                                           FifoCase{"on_level_0", true, 0, 0x01}, FifoCase{"off", false, 8, 0x00}),
                         testing::CaseName());

struct LineCase {
  const char* name;
  LineSettings line;
  uint8_t lcr;
  uint16_t divisor;
};

class LineRegisters : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineRegisters, ConvertToRegistersAndBack) {
  const LineCase& c = GetParam();
  // Data bits less 5 fill the low two bits, 0x04 marks two stop bits, 0x08 turns parity on and
  // 0x10 makes it even. 7E1 is 0x02 + 0x08 + 0x10 = 0x1A.
  EXPECT_EQ(lcr_from_line(c.line), c.lcr);
  // The divisor is 115200 / rate, so 2400 gives 48. At 300 it is 384, or 0x180, which needs the
  // high byte: 0x80 low and 0x01 high.
  EXPECT_EQ(divisor_from_rate(c.line.rate), c.divisor);
  PortImage regs{};
  regs[image::kLcr] = c.lcr;
  regs[image::kDivisorLo] = static_cast<uint8_t>(c.divisor & 0xFF);
  regs[image::kDivisorHi] = static_cast<uint8_t>(c.divisor >> 8);
  EXPECT_EQ(line_from_image(regs), c.line);
}

INSTANTIATE_TEST_SUITE_P(Lines, LineRegisters,
                         ::testing::Values(LineCase{"115200_8N1", {115200, 'N', 8, 1}, 0x03, 1},
                                           LineCase{"38400_7E1", {38400, 'E', 7, 1}, 0x1A, 3},
                                           LineCase{"2400_8O2", {2400, 'O', 8, 2}, 0x0F, 48},
                                           LineCase{"300_5N1", {300, 'N', 5, 1}, 0x00, 384}),
                         testing::CaseName());

}  // namespace
}  // namespace zolt
