// How large the programs' buffers are on the system they are built for. On
// Linux and Windows large blocks pay: fewer system calls per megabyte of log.
// Reading blocks of 64, 128 and 256 KiB measured alike in time (within the
// noise of a shared machine, 64 KiB a little slower over a whole log), and
// each doubling costs its size in peak memory: 128 KiB.
// A DOS program lives in one 64 KB segment with its code, stack and data, so
// its blocks are a few KiB.
#pragma once

#include <cstddef>

namespace traffic {

#if defined(TRAFFIC_PLATFORM_DOS)
inline constexpr std::size_t kReadBlockBytes = 4 * 1024;
inline constexpr std::size_t kOutputBufferBytes = 1024;
#else
inline constexpr std::size_t kReadBlockBytes = 128 * 1024;
inline constexpr std::size_t kOutputBufferBytes = 64 * 1024;
#endif

}  // namespace traffic
