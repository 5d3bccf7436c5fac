// What an input file holds, read from its first bytes: a RIFF/WAVE file (bytes 8 to 11 read
// "WAVE") tells its sample format, rate, channels, where its audio is and its LIST/INFO
// strings; any other file is raw 16-bit samples from its first byte, described by the
// settings. The reader walks the chunks up to the data chunk and stops there, so a stream
// read through it stands at the first byte of audio. It uses no state of the component.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>

class TFileStream;

enum class TSampleFormat : std::uint8_t {
    Integer,  // 8-bit unsigned, 16, 24 and 32-bit signed, little-endian
    Float,    // IEEE float, 32 or 64-bit, full scale at +-1.0
};

struct TWaveFormat {
    bool Wave = false;  // false: raw 16-bit samples from byte 0, rate and layout from the settings
    TSampleFormat Format = TSampleFormat::Integer;
    std::uint16_t Channels = 0;       // 1 or 2
    std::uint32_t SampleRate = 0;     // 8000 to 192000 Hz
    std::uint16_t BitsPerSample = 0;  // bits each sample takes in the file: 8, 16, 24, 32 or 64
    std::uint16_t BlockAlign = 0;     // bytes of one sample frame (all channels)
    std::uint64_t DataOffset = 0;     // where the audio begins in the file
    // Bytes of audio to encode: the data chunk's size, or what the file holds of it when the
    // file ends first (then DataCut is set). For a raw file its whole size.
    std::uint32_t DataSize = 0;
    bool DataCut = false;
    // LIST/INFO strings by their four-character id ("INAM", "IART", "IPRD", "ICRD", "ITRK",
    // "IGNR", "ICMT", ...), as UTF-8 (text that is not UTF-8 is read as Latin-1).
    std::map<std::string, std::string> Info;

    // 16-bit integer samples: the bytes are already what the encoder library takes.
    bool Is16Bit() const { return Format == TSampleFormat::Integer && BitsPerSample == 16; }
};

// Where the reader takes its bytes from.
class TWaveSource {
public:
    virtual ~TWaveSource() = default;
    // Count of bytes moved; fewer than asked only at the end of the source.
    virtual std::uint32_t Read(void *Buffer, std::uint32_t Count) = 0;
    // Moves Count bytes on; gives the count passed, fewer only at the end.
    virtual std::uint64_t Skip(std::uint64_t Count);
    virtual std::int64_t Size() const = 0;
};

class TWaveBytes final : public TWaveSource {
public:
    explicit TWaveBytes(std::span<const std::uint8_t> Bytes) : FBytes(Bytes) {}
    std::uint32_t Read(void *Buffer, std::uint32_t Count) override;
    std::uint64_t Skip(std::uint64_t Count) override;
    std::int64_t Size() const override { return static_cast<std::int64_t>(FBytes.size()); }

private:
    std::span<const std::uint8_t> FBytes;
    std::size_t FPosition = 0;
};

// A file stream read from its current position, which must be the file's start.
class TWaveFileSource final : public TWaveSource {
public:
    explicit TWaveFileSource(TFileStream &Stream) : FStream(Stream) {}
    std::uint32_t Read(void *Buffer, std::uint32_t Count) override;
    std::int64_t Size() const override;

private:
    TFileStream &FStream;
};

// Reads the format from the start of Source. A file that cannot be encoded raises ELameError
// "Cannot encode file \"<full path>\". <reason>", the reason being one of
// "unsupported WAVE format: <what>", "more than 2 channels", "no channels",
// "unsupported sample rate: <n> Hz", "invalid block align <n>", "invalid fmt chunk",
// "no fmt chunk before the data chunk", "no data chunk", "truncated header",
// "more than 4 GiB of data". A raw file never fails but for its size.
TWaveFormat ReadWaveFormat(TWaveSource &Source, const std::string &FileName);
TWaveFormat ReadWaveFormat(std::span<const std::uint8_t> Bytes, const std::string &FileName);
// Opens the file for reading, reads its format and closes it again.
TWaveFormat ReadWaveFile(const std::string &FileName);
