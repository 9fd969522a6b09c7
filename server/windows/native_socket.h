// What a socket is here: Winsock's SOCKET (an unsigned handle-sized number), named without
// bringing in the Windows headers; INVALID_SOCKET is its largest value.
#pragma once

#include <cstdint>

namespace toolcatalog {

using NativeSocket = std::uintptr_t;
inline constexpr NativeSocket kNoSocket = ~NativeSocket{0};

}  // namespace toolcatalog
