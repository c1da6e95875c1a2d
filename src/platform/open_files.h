#pragma once

namespace zolt {

// Whether two descriptors are the same open file: the same device and
// inode (one a duplicate of the other, or the same socket or terminal).
// False when either is not open.
bool same_open_file(int a, int b);

}  // namespace zolt
