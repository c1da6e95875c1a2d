// Code page 437 for a UTF-8 terminal, over another connection. The door
// writes code page 437; each byte from 0x80 up goes out as the UTF-8 form of
// its glyph, while the control bytes (below 0x20, and 0x7F) and ASCII go out
// as they are, since they carry ANSI sequences and line control. The
// caller's UTF-8 comes back as code page 437 bytes: a character without a
// code page 437 form, and any malformed sequence, becomes '?'. A sequence
// split over reads completes in a later read.
#pragma once

#include <memory>

#include "platform/line/connection.h"

namespace zolt {

std::unique_ptr<Connection> with_utf8(std::unique_ptr<Connection> line);

}  // namespace zolt
