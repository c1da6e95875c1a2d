#pragma once

namespace zolt {

// Whether two descriptors are the same open file: the same device and
// inode (one a duplicate of the other, or the same socket or terminal).
// False when either is not open.
bool same_open_file(int a, int b);

// Whether the descriptor is an open socket; an open pipe or socket.
bool is_socket(int fd);
bool is_pipe_or_socket(int fd);
// Whether the descriptor is open.
bool is_open_descriptor(int fd);

}  // namespace zolt
