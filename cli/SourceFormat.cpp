/*
 * Takes a file's rate, channels and frame size from fixed places in its first 44 bytes when they
 * carry the WAVE marks, and otherwise counts the whole file as raw audio.
 */
#include "SourceFormat.h"

#include <cstring>

#include "Classes.h"

// The canonical 44-byte header, as the component reads it.
SourceFormat ProbeSource(const std::string &Path) {
    TFileStream In(Path, fmOpenRead | fmShareDenyNone);
    std::uint8_t H[44] = {};
    const std::uint32_t Got = In.Read(H, sizeof H);
    auto Le = [&](std::size_t At, int Bytes) {
        std::uint32_t V = 0;
        // Little-endian, so the highest byte goes in first: 44 AC 00 00 at offset 24 gives 0xAC44,
        // 44100.
        for (int i = Bytes - 1; i >= 0; --i) V = V << 8 | H[At + static_cast<std::size_t>(i)];
        return V;
    };
    SourceFormat F;
    F.Wave = Got == sizeof H && std::memcmp(H, "RIFF", 4) == 0 && std::memcmp(H + 8, "WAVE", 4) == 0;
    if (!F.Wave) {
        F.DataBytes = static_cast<std::uint64_t>(In.Size());
        return F;
    }
    F.Channels = static_cast<std::uint16_t>(Le(22, 2));
    F.Rate = Le(24, 4);
    F.BytesPerFrame = static_cast<std::uint16_t>(Le(32, 2));
    F.DataBytes = static_cast<std::uint64_t>(In.Size()) - sizeof H;
    return F;
}
