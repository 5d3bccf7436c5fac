// Counts the process's heap: every malloc family call goes through this program's own
// definitions (glibc's allocator underneath), so bytes live and their peak are exact.
#pragma once

#include <cstddef>

namespace bench {

struct HeapFigures {
    std::size_t live = 0;         // bytes allocated and not freed
    std::size_t peak = 0;         // most bytes live at once since the last ResetHeapPeak
    std::size_t allocations = 0;  // calls that allocated since the last ResetHeapPeak
};

HeapFigures Heap();
void ResetHeapPeak();  // peak := live, allocations := 0

}  // namespace bench
