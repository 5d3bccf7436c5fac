// The WavPack reader on any file and any correction file: the input's first four bytes give the
// length of the correction file that follows them (0: none), the rest is the WavPack file. A
// file is refused or broken off naming it, or read to exactly its stated length, in whole
// frames of the layout it declared; every block's checksum holds or the read fails.
#include "Readers.h"
#include "compressed_source.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
    using namespace fuzz_source;
    if (Size < 4) return 0;
    const std::size_t Length = std::size_t{Data[0]} | std::size_t{Data[1]} << 8 | std::size_t{Data[2]} << 16 |
                               std::size_t{Data[3]} << 24;
    const std::size_t Correction = std::min(Length, Size - 4);
    TWaveBytes Main({Data + 4 + Correction, Size - 4 - Correction});
    TWaveBytes Wvc({Data + 4, Correction});
    try {
        const auto Reader = MakeWavPackReader(Main, Correction ? &Wvc : nullptr, FileName);
        CheckFormat(Reader->Format(), {"WavPack"}, 8);
        ReadThrough(*Reader);
    } catch (const ELameError &E) {
        CheckMessage(E.what());
    }
    return 0;
}
