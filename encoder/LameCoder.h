// The encoder component: encoder settings, paired input and output file lists, and the
// batch run that streams each input through the encoder library into its output file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Classes.h"
#include "LameError.h"
#include "Lame_dll.h"
#include "SampleConverter.h"
#include "SysUtils.h"
#include "AudioReader.h"
#include "TempFile.h"
#include "WaveReader.h"

// Booleans of the component and of BE_CONFIG: 0 false, -1 true.
using LongBool = std::int32_t;
constexpr LongBool LongFalse = 0;
constexpr LongBool LongTrue = -1;

enum TLameMode : std::uint8_t { STEREO = 0, JSTEREO = 1, DUALCHANNEL = 2, MONO = 3 };

using TProgressEvent = std::function<void(TObject *Sender, std::uint16_t PercentComplete)>;
using TProcessFileEvent = std::function<void(TObject *Sender, std::uint16_t Num, const std::string &FileName)>;
// The 16-bit values of a chunk as they go to the library: interleaved in the output's Channels,
// at the source's Rate (the library resamples after this).
using TSamplesEvent =
    std::function<void(const std::int16_t *Values, std::uint32_t Count, int Channels, std::uint32_t Rate)>;

class TLameVersion : public TPersistent {
public:
    TLameVersion();  // asks the library once; the numbers stay those of this moment
    std::uint8_t DLLMajorVersion() const { return FVersion.byDLLMajorVersion; }
    std::uint8_t DLLMinorVersion() const { return FVersion.byDLLMinorVersion; }
    std::uint8_t MajorVersion() const { return FVersion.byMajorVersion; }
    std::uint8_t MinorVersion() const { return FVersion.byMinorVersion; }
    void SetDLLMajorVersion(std::uint8_t V) { FVersion.byDLLMajorVersion = V; }
    void SetDLLMinorVersion(std::uint8_t V) { FVersion.byDLLMinorVersion = V; }
    void SetMajorVersion(std::uint8_t V) { FVersion.byMajorVersion = V; }
    void SetMinorVersion(std::uint8_t V) { FVersion.byMinorVersion = V; }
    void Assign(const TPersistent *Source) override;
    const char *ClassName() const override { return "TLameVersion"; }

private:
    BE_VERSION FVersion{};
};

class TLameCoder : public TComponent {
public:
    explicit TLameCoder(TComponent *AOwner);
    ~TLameCoder() override;
    const char *ClassName() const override { return "TLameCoder"; }

    // Settings (no write checks its value; the library judges them in beInitStream).
    std::uint32_t SampleRate() const { return FSampleRate; }
    void SetSampleRate(std::uint32_t V) { FSampleRate = V; }
    std::uint32_t Bitrate() const { return FBitrate; }
    void SetBitrate(std::uint32_t V) { FBitrate = V; }
    std::uint32_t MaxBitrate() const { return FMaxBitrate; }
    void SetMaxBitrate(std::uint32_t V) { FMaxBitrate = V; }
    MPEG_QUALITY Quality() const { return FQuality; }
    void SetQuality(MPEG_QUALITY V) { FQuality = V; }
    LongBool Private() const { return FPrivate; }
    void SetPrivate(LongBool V) { FPrivate = V; }
    LongBool CRC() const { return FCRC; }
    void SetCRC(LongBool V) { FCRC = V; }
    TLameMode Mode() const;
    void SetMode(TLameMode V);  // an ordinal outside the four modes leaves the stored value
    LongBool Copyright() const { return FCopyright; }
    void SetCopyright(LongBool V) { FCopyright = V; }
    LongBool Original() const { return FOriginal; }
    void SetOriginal(LongBool V) { FOriginal = V; }
    LongBool WriteVBRHeader() const { return FWriteVBRHeader; }
    void SetWriteVBRHeader(LongBool V) { FWriteVBRHeader = V; }
    LongBool EnableVBR() const { return FEnableVBR; }
    void SetEnableVBR(LongBool V);  // stores the same value in WriteVBRHeader
    std::int32_t VBRQuality() const { return FVBRQuality; }
    void SetVBRQuality(std::int32_t V) { FVBRQuality = V; }

    // The owned lists. Writing InputFiles copies the list and derives OutputFiles;
    // writing OutputFiles copies the list. A null list raises the assignment error.
    TStrings *InputFiles() const { return FInputFiles.get(); }
    void SetInputFiles(const TStrings *Value);
    TStrings *OutputFiles() const { return FOutputFiles.get(); }
    void SetOutputFiles(const TStrings *Value);

    TLameVersion *LameVersion() const { return FLameVersion.get(); }
    const std::string &DefaultExt() const { return FDefaultExt; }
    void SetDefaultExt(const std::string &V) { FDefaultExt = V; }
    const std::string &Mp3FileName() const { return FMp3FileName; }
    void SetMp3FileName(const std::string &V) { FMp3FileName = V; }

    TNotifyEvent OnBeginProcess;
    TProcessFileEvent OnBeginFile;
    TProcessFileEvent OnEndFile;
    TNotifyEvent OnEndProcess;
    TProgressEvent OnProgress;
    // Per file, once its output is complete under a temporary name and before that is renamed
    // to the output's name; FileName: the temporary file. A handler may add to the file (a
    // tag); an exception from it leaves the old output as it was.
    TProcessFileEvent OnOutputComplete;
    TSamplesEvent OnSamples;

    // Encodes only Frames sample frames of each input from FirstFrame on (a track of a disc
    // image); Frames 0: the whole input. A range past the input's end fails the file.
    void SetSourceRange(std::uint64_t FirstFrame, std::uint64_t Frames) {
        FRangeFirst = FirstFrame;
        FRangeFrames = Frames;
    }

    // Whether an existing output file is replaced (the default) or kept, the file then failing
    // with EFileExists.
    bool ReplaceOutputs() const { return FReplaceOutputs; }
    void SetReplaceOutputs(bool V) { FReplaceOutputs = V; }
    // Whether Process first removes the temporary files that a writer no longer alive left
    // beside the outputs (PartLock.h); on by default. A caller that has done so for a whole
    // batch turns it off.
    bool RemoveStaleParts() const { return FRemoveStaleParts; }
    void SetRemoveStaleParts(bool V) { FRemoveStaleParts = V; }

    // Copies the twelve settings from another TLameCoder, as stored.
    void Assign(const TPersistent *Source) override;

    // Opens a stream for the settings; during a run, for a WAVE file, from the file's rate to
    // the chosen SampleRate.
    std::uint32_t InitStream();
    std::uint32_t DeinitStream(std::uint8_t *Buffer, std::uint32_t *Count);
    std::uint32_t CloseStream();

    // Encodes every input file into its paired output file (Process.cpp).
    void Process();
    // Asks a running Process to end after the chunk in hand.
    void Stop() { FStopRequested = true; }

    const BE_CONFIG &Config() const { return FConfig; }
    bool StopRequested() const { return FStopRequested; }
    std::uint32_t StreamHandle() const { return FStreamHandle; }
    std::uint32_t ChunkSamples() const { return FChunkSamples; }
    std::uint32_t OutBufferSize() const { return FOutBufferSize; }

private:
    enum class TFileEnd { Finished, Stopped };
    void FillConfig();
    TFileEnd ProcessFile(int Index);
    void ReadInputFormat();
    std::uint32_t SizeChunks();
    std::uint16_t PercentDone() const;
    TFileEnd EncodeChunks(std::uint32_t ReadSize);
    std::uint32_t EncodeChunk();
    void OpenOutput();
    void Flush();
    void CommitOutput(int Index);
    void WriteInfoTag();
    void ReleaseFile();
    void RaiseFileEvent(const TProcessFileEvent &Event, int Index, const TStrings &List);

    std::uint32_t FSampleRate = 0;
    std::int32_t FMode = 0;  // the library's nMode value, 0..3
    std::uint32_t FBitrate = 0;
    std::uint32_t FMaxBitrate = 0;
    MPEG_QUALITY FQuality = NORMAL_QUALITY;
    LongBool FPrivate = LongFalse, FCRC = LongFalse, FCopyright = LongFalse, FOriginal = LongFalse,
             FWriteVBRHeader = LongFalse, FEnableVBR = LongFalse;
    std::int32_t FVBRQuality = 0;
    std::unique_ptr<TStrings> FInputFiles;
    std::unique_ptr<TStrings> FOutputFiles;
    std::unique_ptr<TLameVersion> FLameVersion;
    std::string FDefaultExt;
    std::string FMp3FileName;
    BE_CONFIG FConfig{};
    std::uint32_t FStreamHandle = 0;
    std::uint32_t FChunkSamples = 0;
    std::uint32_t FOutBufferSize = 0;
    TMemoryBlock FInBuffer;
    TMemoryBlock FSampleBuffer;  // the 16-bit values of a chunk that is converted
    TMemoryBlock FOutBuffer;
    std::unique_ptr<TTempFile> FOutput;  // the output under its temporary name until complete
    std::unique_ptr<TFileStream> FOutStream;
    std::unique_ptr<TFileStream> FInStream;
    std::unique_ptr<TWaveSource> FInSource;    // FInStream as the readers take it
    std::unique_ptr<TAudioReader> FReader;     // the input's samples, whatever kind of file it is
    bool FStreamOpen = false;  // this file's InitStream succeeded and CloseStream is still due
    bool FStopRequested = false;
    bool FReplaceOutputs = true;
    bool FRemoveStaleParts = true;
    std::uint64_t FRangeFirst = 0, FRangeFrames = 0;
    TWaveFormat FInputFormat;                      // what the current input file holds
    std::unique_ptr<TSampleConverter> FConverter;  // a WAVE file's frames to the library's values
};

// The run's module-level state: one set for the whole program.
namespace LameCoderState {
extern std::string CurrentInputFile;
extern std::string CurrentOutputFile;
extern std::uint32_t LastResult;
// The counters of the file in hand, in bytes; Percent in whole percent.
extern std::uint32_t DataSize, BytesDone, ChunkSize, BytesRead, EncodedBytes, FlushBytes, BytesWritten;
extern std::uint16_t Percent;
}  // namespace LameCoderState
