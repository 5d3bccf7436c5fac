// What a file's first bytes say it is: one row per kind, in the order they are tried. A row
// with a reader opens the file; a row without one refuses it, saying what the file is, so
// that a picture or an archive never becomes noise. Only a file that no row knows is raw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "AudioReader.h"

using TReaderOpener = std::unique_ptr<TAudioReader> (*)(TWaveSource &Source, const std::string &FileName);

struct TSignature {
    std::size_t Offset;
    std::string_view Magic;
    std::string_view Form;  // also needed at byte 8 when not empty (RIFF and IFF form types)
    const char *What;       // the refusal's reason when no reader takes the kind
    TReaderOpener Open;     // null: refused
    bool (*Confirm)(std::span<const std::uint8_t> Head) = nullptr;  // a check beyond the bytes
    // A check that needs the file's length too (0: unknown).
    bool (*ConfirmSized)(std::span<const std::uint8_t> Head, std::uint64_t FileSize) = nullptr;
};

// How many of the first bytes the rows look at: room for two MPEG audio frames and for the
// volume descriptor of a CD image at 0x8001.
constexpr std::size_t SignatureBytes = 0x8001 + 5;

// The first row that Head (the file's first bytes, fewer for a short file) matches, or null.
// FileSize: the file's length, 0 when unknown.
const TSignature *SignatureOf(std::span<const std::uint8_t> Head, std::uint64_t FileSize = 0);

// The codec of an Ogg stream, told by its first packet.
struct TOggCodec {
    std::string_view Magic;
    const char *What;
    TReaderOpener Open;
};
const TOggCodec *OggCodecOf(std::span<const std::uint8_t> Packet);
