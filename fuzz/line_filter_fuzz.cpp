// The caller's bytes through the telnet and UTF-8 filters, as a hostile
// client could send them: the input is split into commands that feed the
// caller's side, read the door's side in chunks of chosen sizes, write the
// door's bytes with short writes, and change the order of the filters.
// Checks: no memory fault, no read past a buffer, every door byte is
// accounted for (what a write reports taken never exceeds what was given).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/line/telnet_filter.h"
#include "platform/line/utf8_filter.h"
#include "support/memory_connection.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  using namespace zolt;
  MemoryConnection caller;
  std::unique_ptr<Connection> line = std::make_unique<MemoryConnection>(caller);
  switch (data[0] % 4) {
    case 0:
      line = with_telnet(std::move(line));
      break;
    case 1:
      line = with_utf8(std::move(line));
      break;
    case 2:
      line = with_utf8(with_telnet(std::move(line)));
      break;
    default:
      line = with_telnet(with_utf8(std::move(line)));
      break;
  }
  size_t i = 1;
  std::vector<uint8_t> buffer;
  while (i < size) {
    uint8_t op = data[i++];
    size_t n = std::min<size_t>(op >> 2, size - i);
    switch (op & 3) {
      case 0:  // the caller sends n bytes
        caller.send_from_caller(std::string(reinterpret_cast<const char*>(data + i), n));
        i += n;
        break;
      case 1: {  // the door reads into a buffer of n + 1 bytes
        buffer.assign(n + 1, 0);
        size_t got = line->read_some(buffer);
        if (got > buffer.size()) __builtin_trap();
        break;
      }
      case 2: {  // the door writes n bytes, the line taking few at a time
        caller.set_write_limit(op % 7);
        size_t took = line->write_some({data + i, n});
        if (took > n) __builtin_trap();
        i += n;
        break;
      }
      default:
        caller.set_write_limit(MemoryConnection::kUnlimited);
        caller.take_written();
        if (op == 0xFF) caller.hang_up();
        line->hung_up();
        break;
    }
  }
  return 0;
}
