// A hint for the large buffers of `events merge`: the files' contents and the
// output are each hundreds of megabytes written once, and a fault per small
// page costs more than the copying itself, so the kernel is asked to back
// them with huge pages where it can.
#pragma once

#include <cstddef>

namespace qm::events {

// Asks for huge pages over the whole pages inside [data, data + size), before
// they are first written. Only a hint: a kernel that declines, or a buffer too
// small to hold a huge page, changes nothing.
void prefer_huge_pages(void* data, std::size_t size);

}  // namespace qm::events
