// The host link's records for the run, all in one: the drop file's state
// (with the colour hook's pending backquote) and the player record with its
// write-back mark. reset_hostlink_layer assigns a fresh HostLinkLayer.
#pragma once

#include <array>
#include <cstdint>

#include "hostlink/drop_file.h"
#include "hostlink/player_record.h"

namespace zolt {

struct HostLinkLayer {
  HostLinkState state;  // host_link_state()
  std::array<uint8_t, kPlayerRecordSize> player{};
  bool player_write_back = false;  // the exit handler writes the record back
};

HostLinkLayer& host_link_layer();

}  // namespace zolt
