// Asks the kernel to back large buffers with huge pages before they are first written.
#pragma once

#include <cstddef>

namespace toolcatalog {

// Big pages are filled one first-touch fault at a time, and faults are costly (on some virtual
// machines about 10 us each, so 170 ms for 64 MiB of 4 KiB pages). For the 2 MiB-aligned part of
// [data, data + bytes), asks for transparent huge pages instead. Buffers smaller than a few huge
// pages, and systems without them, are left alone; the contents are never changed.
void AdviseHugePages(void* data, std::size_t bytes);

}  // namespace toolcatalog
