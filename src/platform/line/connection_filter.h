// The common part of a connection that filters another: the line below it
// and the encoded output waiting for it. Everything but the bytes (hang-up,
// carrier, wait handles, serial settings) is the line's own.
#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "platform/line/connection.h"
#include "platform/line/filter_output.h"

namespace zolt {

class ConnectionFilter : public Connection {
 public:
  explicit ConnectionFilter(std::unique_ptr<Connection> line) : line_(std::move(line)) {}

  int wait_handle() const override { return line_->wait_handle(); }
  int write_handle() const override { return line_->write_handle(); }
  bool hung_up() override { return line_->hung_up(); }
  void check_line() override { line_->check_line(); }
  void discard_output() override { line_->discard_output(); }
  bool carrier() override { return line_->carrier(); }
  bool is_serial_line() const override { return line_->is_serial_line(); }
  bool drop_wakes_wait() const override { return line_->drop_wakes_wait(); }
  size_t output_gathering() const override { return line_->output_gathering(); }
  std::optional<LineSettings> line_settings() const override { return line_->line_settings(); }
  bool set_line_settings(const LineSettings& settings) override { return line_->set_line_settings(settings); }
  void set_modem(bool dtr, bool rts) override { line_->set_modem(dtr, rts); }

 protected:
  std::unique_ptr<Connection> line_;
  FilterOutput out_;
};

}  // namespace zolt
