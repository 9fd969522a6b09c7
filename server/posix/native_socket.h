// What a socket is here: a file descriptor.
#pragma once

namespace toolcatalog {

using NativeSocket = int;
inline constexpr NativeSocket kNoSocket = -1;

}  // namespace toolcatalog
