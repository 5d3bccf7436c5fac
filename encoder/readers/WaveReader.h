// What a WAVE file holds, read from its first bytes: a RIFF/WAVE or RIFX/WAVE file (bytes 8
// to 11 read "WAVE") tells its sample format, rate, channels, where its audio is and its
// LIST/INFO strings; any other file is raw 16-bit samples from its first byte, described by
// the settings. The walker reads the chunks up to the data chunk and stops there, so a stream
// read through it stands at the first byte of audio. It uses no state of the component.
// TWaveFormat is also what every source reader (AudioReader.h) says of the samples it gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

class TFileStream;

enum class TSampleFormat : std::uint8_t {
    Integer,  // 8-bit unsigned, 16, 24 and 32-bit signed, little-endian
    Float,    // IEEE float, 32 or 64-bit, full scale at +-1.0
    ALaw,     // G.711 8-bit codes, in a file only: readers give them as 16-bit integers
    MuLaw,
};

struct TWaveFormat {
    // false: raw 16-bit samples from byte 0, rate and layout from the settings; true: a file
    // of a known kind that says its own rate and layout (WAVE or another reader's format).
    bool Wave = false;
    std::string Kind = "raw";  // "WAVE", "RIFX", "AIFF", "FLAC", "Ogg Vorbis", ...
    TSampleFormat Format = TSampleFormat::Integer;
    bool BigEndian = false;           // in the file; readers give little-endian samples
    std::uint16_t Channels = 0;       // 1 to 8
    std::uint32_t SampleRate = 0;     // 8000 to 192000 Hz
    // The rate the audio was made at, where the format records one apart from the rate it is
    // decoded at (Opus: its header's input rate); 0 when none is recorded.
    std::uint32_t OriginalRate = 0;
    std::uint16_t BitsPerSample = 0;  // bits each sample takes in the file: 8, 16, 24, 32 or 64
    std::uint16_t BlockAlign = 0;     // bytes of one sample frame (all channels)
    std::uint64_t DataOffset = 0;     // where the audio begins in the file
    // Bytes of audio to encode: the data chunk's size, or what the file holds of it when the
    // file ends first (then DataCut is set). For a raw file its whole size.
    std::uint32_t DataSize = 0;
    bool DataCut = false;
    // false: the source does not state its length (a FLAC stream written to a pipe); DataSize
    // is then only the most it may give, and Read gives fewer at the stream's end.
    bool LengthKnown = true;
    std::uint64_t DataStated = 0;  // the bytes of audio the header states (WAVE, AIFF)
    // For 3 to 8 channels, each channel's speaker position (Downmix.h) in the frames' order,
    // which the converter mixes down by; empty for mono and stereo.
    std::vector<std::uint32_t> Speakers;
    // LIST/INFO strings by their four-character id ("INAM", "IART", "IPRD", "ICRD", "ITRK",
    // "IGNR", "ICMT", ...), as UTF-8 (text that is not UTF-8 is read as Latin-1).
    std::map<std::string, std::string> Info;
    // What the reader had to assume, to be told once (a data size its writer never filled in).
    std::vector<std::string> Warnings;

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
    // Moves to Position from the start; false when the source cannot.
    virtual bool Seek(std::uint64_t Position);
    // The position from the start, -1 when the source cannot tell.
    virtual std::int64_t Position() const { return -1; }
};

class TWaveBytes final : public TWaveSource {
public:
    explicit TWaveBytes(std::span<const std::uint8_t> Bytes) : FBytes(Bytes) {}
    std::uint32_t Read(void *Buffer, std::uint32_t Count) override;
    std::uint64_t Skip(std::uint64_t Count) override;
    std::int64_t Size() const override { return static_cast<std::int64_t>(FBytes.size()); }
    bool Seek(std::uint64_t Position) override;
    std::int64_t Position() const override { return static_cast<std::int64_t>(FPosition); }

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
    bool Seek(std::uint64_t Position) override;
    std::int64_t Position() const override;

private:
    TFileStream &FStream;
};

// Reads the format from the start of Source. A file that cannot be encoded raises ELameError
// "Cannot encode file \"<full path>\". <reason>", the reason being one of
// "unsupported WAVE format: <what>", "more than 8 channels", "no channels",
// "unsupported sample rate: <n> Hz", "invalid block align <n>", "invalid fmt chunk",
// "no fmt chunk before the data chunk", "no data chunk", "truncated header",
// "more than 4 GiB of data", "a data chunk of size 0 followed by another chunk".
// A data size of 0 or 0xFFFFFFFF with audio after it (a writer that never went back) is
// read to the end of the file, with a warning. A raw file never fails but for its size.
TWaveFormat ReadWaveFormat(TWaveSource &Source, const std::string &FileName);
TWaveFormat ReadWaveFormat(std::span<const std::uint8_t> Bytes, const std::string &FileName);

// The file's full path for messages, as the platform's open errors give it.
std::string FullPath(const std::string &FileName);
