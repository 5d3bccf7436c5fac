// The batch run: each input file is read in chunks sized from the encoder stream's
// ChunkSamples, each chunk goes to the encoder library, and what the library returns is
// appended to the paired output file. Counters are the module's, checked against their widths.
#include <array>
#include <cstring>
#include <limits>
#include <string>

#include "Application.h"
#include "Checked.h"
#include "LameCoder.h"

namespace S = LameCoderState;

namespace {
constexpr std::size_t HeaderBytes = 44;
constexpr std::size_t FormTypeOffset = 8;
constexpr std::size_t BlockAlignOffset = 32;
// Room for the largest Layer III frame (MPEG-1, 320 kbit/s at 32 kHz, padded: 1441 bytes).
constexpr std::uint32_t InfoFrameCapacity = 2048;

std::uint16_t BufferSize(std::int64_t Product) {
    if (Product > std::numeric_limits<std::int32_t>::max()) throw EIntOverflow();
    return RangeChecked<std::uint16_t>(Product);
}
}  // namespace

void TLameCoder::Process() {
    FStopRequested = false;
    if (OnBeginProcess) OnBeginProcess(this);
    const int Count = FInputFiles->Count();
    for (int i = 0; i < Count; ++i)
        if (ProcessFile(i) == TFileEnd::Stopped) return;
    if (OnEndProcess) OnEndProcess(this);
}

TLameCoder::TFileEnd TLameCoder::ProcessFile(int Index) {
    if (InitStream() != BE_ERR_SUCCESSFUL)
        throw ELameError("beInitStream failed " + std::to_string(S::LastResult));
    FStreamOpen = true;
    try {
        RaiseFileEvent(OnBeginFile, Index, *FInputFiles);
        S::CurrentInputFile = FInputFiles->Strings(Index);
        S::CurrentOutputFile = FOutputFiles->Strings(Index);
        OpenFiles();
        const std::uint16_t BufSize = ProbeHeader();
        FInBuffer.Allocate(BufSize);
        S::BytesDone = 0;
        if (BufSize == 0 && S::DataSize != 0) throw ELameError("Zero chunk size");
        if (EncodeChunks(BufSize) == TFileEnd::Stopped) {
            ReleaseFile();
            return TFileEnd::Stopped;
        }
        Flush();
        ReleaseFile();
    } catch (...) {
        ReleaseFile();
        throw;
    }
    RaiseFileEvent(OnEndFile, Index, *FOutputFiles);
    return TFileEnd::Finished;
}

void TLameCoder::RaiseFileEvent(const TProcessFileEvent &Event, int Index, const TStrings &List) {
    if (!Event) return;
    // A copy: the handler may change the list that the name came from.
    const std::string FileName = List.Strings(Index);
    Event(this, RangeChecked<std::uint16_t>(Index), FileName);
}

void TLameCoder::OpenFiles() {
    FInStream = std::make_unique<TFileStream>(S::CurrentInputFile, fmOpenRead);
    // Held without sharing, the input makes a create of the same file fail before truncating it.
    FOutStream = std::make_unique<TFileStream>(S::CurrentOutputFile, fmCreate);
}

std::uint16_t TLameCoder::ProbeHeader() {
    std::memset(FWavHeader, 0, sizeof FWavHeader);
    FInStream->Read(FWavHeader, HeaderBytes);
    const std::int64_t FileSize = FInStream->Size();
    if (std::memcmp(FWavHeader + FormTypeOffset, "WAVE", 4) == 0) {
        const std::uint16_t BlockAlign = FWavHeader[BlockAlignOffset] | (FWavHeader[BlockAlignOffset + 1] << 8);
        const std::uint16_t BufSize = BufferSize(std::int64_t{FChunkSamples} * BlockAlign);
        S::DataSize = RangeChecked<std::uint32_t>(FileSize - static_cast<std::int64_t>(HeaderBytes));
        return BufSize;
    }
    const std::uint16_t BufSize =
        FMode == MONO ? RangeChecked<std::uint16_t>(FChunkSamples) : BufferSize(std::int64_t{FChunkSamples} * 2);
    S::DataSize = RangeChecked<std::uint32_t>(FileSize);
    FInStream->SeekToStart();  // raw data is audio from its first byte
    return BufSize;
}

TLameCoder::TFileEnd TLameCoder::EncodeChunks(std::uint16_t BufSize) {
    while (S::BytesDone != S::DataSize) {
        S::ChunkSize = CheckedAdd<std::uint32_t>(BufSize, S::BytesDone) < S::DataSize ? BufSize
                                                                                       : S::DataSize - S::BytesDone;
        S::BytesRead = FInStream->Read(FInBuffer.Data(), S::ChunkSize);
        if (S::BytesRead != S::ChunkSize) throw ELameError("Read Error");

        // A trailing odd byte is counted as done but is no sample value.
        S::LastResult = beEncodeChunk(FStreamHandle, S::ChunkSize / 2,
                                      reinterpret_cast<const std::int16_t *>(FInBuffer.Data()), FOutBuffer.Data(),
                                      &S::EncodedBytes);
        if (S::LastResult != BE_ERR_SUCCESSFUL)
            throw ELameError("beEncodeChunk failed " + std::to_string(S::LastResult));

        S::BytesWritten = FOutStream->Write(FOutBuffer.Data(), S::EncodedBytes);
        if (S::BytesWritten != S::EncodedBytes) throw ELameError("Write Error");

        S::BytesDone = CheckedAdd(S::BytesDone, S::ChunkSize);
        const long double Fraction = static_cast<long double>(S::BytesDone) / S::DataSize;
        S::Percent = RangeChecked<std::uint16_t>(static_cast<std::int64_t>(Fraction * 100));
        if (OnProgress) OnProgress(this, S::Percent);
        Application->ProcessMessages();
        if (FStopRequested) return TFileEnd::Stopped;
    }
    return TFileEnd::Finished;
}

void TLameCoder::Flush() {
    DeinitStream(FOutBuffer.Data(), &S::FlushBytes);
    S::BytesWritten = FOutStream->Write(FOutBuffer.Data(), S::FlushBytes);
    if (S::BytesWritten != S::FlushBytes) throw ELameError("Write error");
    if (FConfig.bWriteVBRHeader != LongFalse) WriteInfoTag();
}

// The library's first frame was written before the stream's length was known; its final
// Xing/Info content goes over it so players see the true length.
void TLameCoder::WriteInfoTag() {
    std::array<std::uint8_t, InfoFrameCapacity> Frame{};
    std::uint32_t FrameBytes = 0;
    S::LastResult = beInfoTagFrame(FStreamHandle, Frame.data(), InfoFrameCapacity, &FrameBytes);
    if (S::LastResult != BE_ERR_SUCCESSFUL)
        throw ELameError("beInfoTagFrame failed " + std::to_string(S::LastResult));
    if (FrameBytes == 0) return;
    FOutStream->SeekToStart();
    if (FOutStream->Write(Frame.data(), FrameBytes) != FrameBytes) throw ELameError("Write error");
}

// The file's clean-up in its fixed order, then the encoder stream. Safe to run twice.
void TLameCoder::ReleaseFile() {
    FInBuffer.Release();
    FInStream.reset();
    FOutStream.reset();
    if (FStreamOpen) {
        FStreamOpen = false;
        CloseStream();
    }
}
