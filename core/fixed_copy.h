// A copy of a few bytes whose count the compiler knows, built into the code
// that makes it: the hot loops load eight bytes of a line at a time this way.
// A DOS program is built freestanding, where std::memcpy is always a call of
// the run-time's byte loop (platform/dos/runtime_symbols.cpp); the builtin is
// two 32-bit moves there.
#pragma once

#include <cstddef>
#include <cstring>

// For the small steps of the hot loops: a DOS program is built for size
// (-Os), where the compiler would rather call them, and a call costs a 386
// more than what they do.
#if defined(__GNUC__)
#define TRAFFIC_HOT_INLINE [[gnu::always_inline]]
#else
#define TRAFFIC_HOT_INLINE
#endif

namespace traffic {

template <std::size_t N>
TRAFFIC_HOT_INLINE inline void CopyFixed(void* to, const void* from) {
#if defined(__GNUC__)
  __builtin_memcpy(to, from, N);
#else
  std::memcpy(to, from, N);
#endif
}

}  // namespace traffic
