// How large the programs' buffers and tables are on the system they are
// built for. On Linux and Windows large blocks pay: fewer system calls per
// megabyte of log, fewer records that miss the column sums. Reading blocks of
// 64, 128 and 256 KiB measured alike in time (within the noise of a shared
// machine, 64 KiB a little slower over a whole log), and each doubling costs
// its size in peak memory: 128 KiB. A DOS program lives in one 64 KB segment
// with its code, stack and data, so its blocks are a few KiB.
#pragma once

#include <cstddef>

namespace traffic {

#if defined(TRAFFIC_PLATFORM_DOS)
inline constexpr std::size_t kReadBlockBytes = 4 * 1024;
inline constexpr std::size_t kOutputBufferBytes = 1024;
// A DOS path: drive, directories and an 8.3 name.
inline constexpr std::size_t kPathBytes = 128;
// The column sums hold 2^bits places (core/column_sums.h): 128 here, about
// 4 KiB on the stack. A busy board's year has some 250 kinds, types and
// areas; with 32 places a third of its records missed them and took the
// full rules, with 128 one in twelve, which on a 386 makes the difference.
inline constexpr int kColumnSumBits = 7;
// The command line's parameters a program keeps; a DOS command tail of 126
// bytes holds at most 63.
inline constexpr std::size_t kParameterTableSize = 64;
#else
inline constexpr std::size_t kReadBlockBytes = 128 * 1024;
inline constexpr std::size_t kOutputBufferBytes = 64 * 1024;
inline constexpr std::size_t kPathBytes = 4096;
// 4096 places, about 144 KiB: kinds, types and areas of a whole log seldom
// share one.
inline constexpr int kColumnSumBits = 12;
inline constexpr std::size_t kParameterTableSize = 256;
#endif

// A reply message of the server, put together before its one append: the
// report reply with the area table full and the widest figures a log can
// give takes 3,770 bytes (tests/mailserver/server_run_test.cpp).
inline constexpr std::size_t kReplyMessageBytes = 4 * 1024;

}  // namespace traffic
