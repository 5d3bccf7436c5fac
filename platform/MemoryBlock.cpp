/*
 * Hands out uninitialised memory, freeing the old block first, so its contents are lost.
 */
#include "Classes.h"

void TMemoryBlock::Allocate(std::size_t Size) {
    Release();
    if (Size == 0) return;
    FData = std::make_unique_for_overwrite<std::uint8_t[]>(Size);
    FSize = Size;
}

void TMemoryBlock::Release() {
    FData.reset();
    FSize = 0;
}
