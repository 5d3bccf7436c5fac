// The batch run: each input file is read in chunks sized from the encoder stream's
// ChunkSamples, each chunk goes to the encoder library, and what the library returns is
// appended to the paired output file. Counters are the module's, checked against their widths.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <limits>
#include <string>

#include "Application.h"
#include "Checked.h"
#include "LameCoder.h"
#include "PartLock.h"
#include "RangeReader.h"
#include "Readers.h"

namespace S = LameCoderState;

namespace {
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
    // What a writer that was killed left beside these outputs; a living writer's parts stay.
    if (FRemoveStaleParts) ::RemoveStaleParts(FOutputFiles->Items(), FInputFiles->Items());
    for (int i = 0; i < Count; ++i)
        if (ProcessFile(i) == TFileEnd::Stopped) return;
    if (OnEndProcess) OnEndProcess(this);
}

// The input is examined before the encoder stream is opened, because a WAVE file's rate
// configures the stream, and before the output is created, so a file that cannot be encoded
// leaves no output behind.
TLameCoder::TFileEnd TLameCoder::ProcessFile(int Index) {
    try {
        RaiseFileEvent(OnBeginFile, Index, *FInputFiles);
        S::CurrentInputFile = FInputFiles->Strings(Index);
        S::CurrentOutputFile = FOutputFiles->Strings(Index);
        FInStream = std::make_unique<TFileStream>(S::CurrentInputFile, fmOpenSource);
        ReadInputFormat();
        if (InitStream() != BE_ERR_SUCCESSFUL)
            throw ELameError("beInitStream failed " + std::to_string(S::LastResult));
        FStreamOpen = true;
        OpenOutput();
        const std::uint32_t ReadSize = SizeChunks();
        S::BytesDone = 0;
        if (ReadSize == 0 && S::DataSize != 0) throw ELameError("Zero chunk size");
        if (EncodeChunks(ReadSize) == TFileEnd::Stopped) {
            ReleaseFile();
            return TFileEnd::Stopped;
        }
        Flush();
        CommitOutput(Index);
        ReleaseFile();
    } catch (...) {
        ReleaseFile();
        throw;
    }
    RaiseFileEvent(OnEndFile, Index, *FOutputFiles);
    return TFileEnd::Finished;
}

// The output is written under a temporary name beside it and renamed into place when complete,
// so that a stop or an error leaves the old output as it was and a link under the output's
// name is replaced rather than written through. An output that is a source of the run (the
// same file under whatever name) is refused here, before anything is written.
void TLameCoder::OpenOutput() {
    const std::string &Name = S::CurrentOutputFile;
    RefuseHeldFile(Name);
    // A device or a pipe has no old content to keep: it is written as it is.
    struct stat Info {};
    const bool Special = ::stat(Name.c_str(), &Info) == 0 && !S_ISREG(Info.st_mode);
    if (!Special) FOutput = std::make_unique<TTempFile>(Name);
    FOutStream = std::make_unique<TFileStream>(Special ? Name : FOutput->Path(), fmCreate);
}

void TLameCoder::CommitOutput(int Index) {
    FOutStream.reset();
    if (!FOutput) return;
    if (OnOutputComplete) OnOutputComplete(this, RangeChecked<std::uint16_t>(Index), FOutput->Path());
    // Checked again at the rename: the name may have become a link to a source meanwhile.
    RefuseHeldFile(S::CurrentOutputFile);
    FOutput->Commit(FReplaceOutputs);
    FOutput.reset();
}

void TLameCoder::RaiseFileEvent(const TProcessFileEvent &Event, int Index, const TStrings &List) {
    if (!Event) return;
    // A copy: the handler may change the list that the name came from.
    const std::string FileName = List.Strings(Index);
    Event(this, RangeChecked<std::uint16_t>(Index), FileName);
}

// Chooses the input's reader by its content; DataSize becomes the bytes of samples it gives.
void TLameCoder::ReadInputFormat() {
    FInSource = std::make_unique<TWaveFileSource>(*FInStream);
    FReader = OpenAudioReader(*FInSource, S::CurrentInputFile);
    if (FRangeFrames != 0)
        FReader = MakeRangeReader(std::move(FReader), S::CurrentInputFile, FRangeFirst, FRangeFrames);
    FInputFormat = FReader->Format();
    // Raw data is frames of a 16-bit value a channel, the channels those of the mode: less than
    // one frame would be an MP3 of nothing under a success.
    const std::uint32_t RawFrame = FMode == MONO ? 2 : 4;
    if (!FInputFormat.Wave && FInputFormat.DataSize < RawFrame) RefuseSource(S::CurrentInputFile, "no audio");
    S::DataSize = FInputFormat.DataSize;
}

// Allocates the chunk buffers and gives the bytes read per full chunk. Whatever the file
// holds, the library takes ChunkSamples frames of 16-bit values a chunk, whose bytes must fit
// 16 bits; raw data is those values already.
std::uint32_t TLameCoder::SizeChunks() {
    if (!FInputFormat.Wave) {
        const std::uint16_t BufSize = FMode == MONO ? RangeChecked<std::uint16_t>(FChunkSamples)
                                                    : BufferSize(std::int64_t{FChunkSamples} * 2);
        FInBuffer.Allocate(BufSize);
        return BufSize;
    }
    const int Channels = FMode == MONO ? 1 : 2;
    const std::uint16_t LibraryBytes = BufferSize(std::int64_t{FChunkSamples} * Channels * 2);
    const auto ReadSize = RangeChecked<std::uint32_t>(std::int64_t{FChunkSamples} * FInputFormat.BlockAlign);
    FConverter = std::make_unique<TSampleConverter>(FInputFormat, Channels);
    FInBuffer.Allocate(ReadSize);
    if (!FConverter->PassesThrough()) FSampleBuffer.Allocate(LibraryBytes);
    return ReadSize;
}

TLameCoder::TFileEnd TLameCoder::EncodeChunks(std::uint32_t ReadSize) {
    while (S::BytesDone != S::DataSize) {
        // Against the rest rather than a sum, which would pass 32 bits near 4 GiB.
        const std::uint32_t Rest = S::DataSize - S::BytesDone;
        S::ChunkSize = ReadSize < Rest ? ReadSize : Rest;
        S::BytesRead = FReader->Read(FInBuffer.Data(), S::ChunkSize);
        // A source of unknown length ends where its reader gives fewer bytes than asked.
        const bool Ended = !FInputFormat.LengthKnown && S::BytesRead < S::ChunkSize;
        if (Ended) S::ChunkSize = S::BytesRead;
        if (S::BytesRead != S::ChunkSize) throw ELameError("Read Error");

        S::EncodedBytes = 0;
        S::LastResult = S::ChunkSize ? EncodeChunk() : BE_ERR_SUCCESSFUL;
        if (S::LastResult != BE_ERR_SUCCESSFUL)
            throw ELameError("beEncodeChunk failed " + std::to_string(S::LastResult));

        S::BytesWritten = FOutStream->Write(FOutBuffer.Data(), S::EncodedBytes);
        if (S::BytesWritten != S::EncodedBytes) throw ELameError("Write Error");

        S::BytesDone = CheckedAdd(S::BytesDone, S::ChunkSize);
        if (Ended) S::DataSize = S::BytesDone;
        S::Percent = PercentDone();
        if (OnProgress) OnProgress(this, S::Percent);
        Application->ProcessMessages();
        if (FStopRequested) return TFileEnd::Stopped;
    }
    return TFileEnd::Finished;
}

// Of the samples, or where their number is unknown, of the source's bytes read so far.
std::uint16_t TLameCoder::PercentDone() const {
    if (S::BytesDone == S::DataSize) return 100;
    long double Fraction = static_cast<long double>(S::BytesDone) / S::DataSize;
    if (!FInputFormat.LengthKnown) {
        const std::int64_t At = FInSource->Position(), Size = FInSource->Size();
        Fraction = At > 0 && Size > 0 ? std::min<long double>(static_cast<long double>(At) / Size, 0.99L) : 0;
    }
    return RangeChecked<std::uint16_t>(static_cast<std::int64_t>(Fraction * 100));
}

// Hands the chunk in InBuffer to the library, converted when the file's frames are not the
// library's values already.
std::uint32_t TLameCoder::EncodeChunk() {
    const std::int16_t *Samples = reinterpret_cast<const std::int16_t *>(FInBuffer.Data());
    // A trailing odd byte is counted as done but is no sample value.
    std::uint32_t Count = S::ChunkSize / 2;
    if (FConverter && !FConverter->PassesThrough()) {
        auto *Values = reinterpret_cast<std::int16_t *>(FSampleBuffer.Data());
        Count = static_cast<std::uint32_t>(
            FConverter->Convert({FInBuffer.Data(), S::ChunkSize}, {Values, FSampleBuffer.Size() / 2}));
        Samples = Values;
    }
    if (OnSamples)
        OnSamples(Samples, Count, FMode == MONO ? 1 : 2,
                  FInputFormat.Wave ? FInputFormat.SampleRate : FSampleRate);
    return beEncodeChunk(FStreamHandle, Count, Samples, FOutBuffer.Data(), &S::EncodedBytes);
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
    FSampleBuffer.Release();
    FReader.reset();
    FInSource.reset();
    FInStream.reset();
    FOutStream.reset();
    FOutput.reset();  // an output not renamed into place: its temporary file removed
    FConverter.reset();
    FInputFormat = TWaveFormat{};
    if (FStreamOpen) {
        FStreamOpen = false;
        CloseStream();
    }
}
