// The device codes that name a port's driver kind: what the door's DEVICE
// setting, its /D switch and the drop file's driver line give, and what
// select_device takes.
#pragma once

namespace zolt {

inline constexpr int kDeviceUart = 1;
inline constexpr int kDeviceFossil = 2;
inline constexpr int kDeviceInt14 = 3;
inline constexpr int kDeviceDigi14 = 4;

}  // namespace zolt
