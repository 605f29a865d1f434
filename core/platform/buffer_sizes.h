// How large the programs' buffers are on the system they are built for. On
// Linux and Windows large blocks pay: fewer system calls per megabyte of log.
// A DOS program lives in one 64 KB segment with its code, stack and data, so
// its blocks are a few KiB.
#pragma once

#include <cstddef>

namespace traffic {

#if defined(TRAFFIC_PLATFORM_DOS)
inline constexpr std::size_t kReadBlockBytes = 4 * 1024;
inline constexpr std::size_t kOutputBufferBytes = 1024;
#else
inline constexpr std::size_t kReadBlockBytes = 256 * 1024;
inline constexpr std::size_t kOutputBufferBytes = 64 * 1024;
#endif

}  // namespace traffic
