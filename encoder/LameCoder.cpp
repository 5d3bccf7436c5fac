// The component's settings, lists, version and the three stream operations. The batch run
// itself is in Process.cpp.
#include "LameCoder.h"

#include "OutputNames.h"

namespace LameCoderState {
std::string CurrentInputFile;
std::string CurrentOutputFile;
std::uint32_t LastResult = 0;
std::uint32_t DataSize = 0, BytesDone = 0, ChunkSize = 0, BytesRead = 0, EncodedBytes = 0, FlushBytes = 0,
              BytesWritten = 0;
std::uint16_t Percent = 0;
}  // namespace LameCoderState

TLameVersion::TLameVersion() { beVersion(&FVersion); }

void TLameVersion::Assign(const TPersistent *Source) {
    // The cast gives null for a null Source as well as for another class, so both go to the base
    // class.
    if (const auto *Other = dynamic_cast<const TLameVersion *>(Source)) {
        FVersion.byDLLMajorVersion = Other->FVersion.byDLLMajorVersion;
        FVersion.byDLLMinorVersion = Other->FVersion.byDLLMinorVersion;
        FVersion.byMajorVersion = Other->FVersion.byMajorVersion;
        FVersion.byMinorVersion = Other->FVersion.byMinorVersion;
        return;
    }
    TPersistent::Assign(Source);
}

// Fields not listed keep the header's defaults: mode 0, which is stereo, and VBR off.
TLameCoder::TLameCoder(TComponent *AOwner)
    : TComponent(AOwner), FSampleRate(44100), FBitrate(128), FMaxBitrate(320), FCRC(LongTrue), FVBRQuality(4) {
    FInputFiles = std::make_unique<TStringList>();
    FOutputFiles = std::make_unique<TStringList>();
    FLameVersion = std::make_unique<TLameVersion>();
    FDefaultExt = ".mp3";
}

TLameCoder::~TLameCoder() {
    FInputFiles.reset();
    FOutputFiles.reset();
    FLameVersion.reset();
}

TLameMode TLameCoder::Mode() const { return static_cast<TLameMode>(FMode); }

// FMode is handed to the library as it is and cast back by Mode(), so this switch is what keeps it
// within 0..3.
void TLameCoder::SetMode(TLameMode V) {
    switch (V) {
        case STEREO:
        case JSTEREO:
        case DUALCHANNEL:
        case MONO: FMode = static_cast<std::int32_t>(V); break;
        default: break;
    }
}

// Switching VBR off clears the header flag too, so a caller who wants the two to differ must call
// SetWriteVBRHeader afterwards.
void TLameCoder::SetEnableVBR(LongBool V) {
    FEnableVBR = V;
    FWriteVBRHeader = V;
}

// Outputs pair with inputs by index. The names use the extension of this moment, so SetDefaultExt
// must come before; output names of the caller's own must be set after, as this call discards
// them.
void TLameCoder::SetInputFiles(const TStrings *Value) {
    FInputFiles->Assign(Value);
    FOutputFiles->Clear();
    for (const auto &Name : FInputFiles->Items()) FOutputFiles->Add(DerivedOutputName(Name, FDefaultExt));
}

void TLameCoder::SetOutputFiles(const TStrings *Value) { FOutputFiles->Assign(Value); }

// File lists, names, event handlers and any open stream stay this object's own.
void TLameCoder::Assign(const TPersistent *Source) {
    const auto *Other = dynamic_cast<const TLameCoder *>(Source);
    if (Other == nullptr) {
        TComponent::Assign(Source);
        return;
    }
    FSampleRate = Other->FSampleRate;
    FMode = Other->FMode;
    FBitrate = Other->FBitrate;
    FMaxBitrate = Other->FMaxBitrate;
    FQuality = Other->FQuality;
    FPrivate = Other->FPrivate;
    FCRC = Other->FCRC;
    FCopyright = Other->FCopyright;
    FOriginal = Other->FOriginal;
    FWriteVBRHeader = Other->FWriteVBRHeader;
    FEnableVBR = Other->FEnableVBR;
    FVBRQuality = Other->FVBRQuality;
}

void TLameCoder::FillConfig() {
    // Starts from zeros, so nothing of an earlier stream's settings remains and the reserved bytes
    // are 0.
    FConfig = BE_CONFIG{};
    FConfig.dwConfig = BE_CONFIG_LAME;
    FConfig.dwStructVersion = 1;
    FConfig.dwStructSize = sizeof(BE_CONFIG);
    // A WAVE file says its own rate; the settings say the output's. Raw data is at SampleRate.
    const bool Wave = FInputFormat.Wave;
    // With SampleRate 44100, a 48000 Hz WAVE file gives 48000 here and 44100 below. Raw input
    // gives 44100 and 0, which keeps the rate.
    FConfig.dwSampleRate = Wave ? FInputFormat.SampleRate : FSampleRate;
    FConfig.dwReSampleRate = Wave ? FSampleRate : 0;
    FConfig.nMode = FMode;
    FConfig.dwBitrate = FBitrate;
    FConfig.dwMaxBitrate = FMaxBitrate;
    FConfig.nQuality = static_cast<std::int32_t>(FQuality);
    FConfig.dwMpegVersion = 1;
    FConfig.dwPsyModel = 0;
    FConfig.dwEmphasis = 0;
    FConfig.bPrivate = FPrivate;
    FConfig.bCRC = FCRC;
    FConfig.bCopyright = FCopyright;
    FConfig.bOriginal = FOriginal;
    FConfig.bWriteVBRHeader = FWriteVBRHeader;
    FConfig.bEnableVBR = FEnableVBR;
    FConfig.nVBRQuality = FVBRQuality;
}

std::uint32_t TLameCoder::InitStream() {
    FillConfig();
    // A refusal is returned as a code and also kept in LastResult; only the allocation below can
    // throw. The buffer has to wait for this call, which reports the size it needs.
    LameCoderState::LastResult = beInitStream(&FConfig, &FChunkSamples, &FOutBufferSize, &FStreamHandle);
    if (LameCoderState::LastResult == BE_ERR_SUCCESSFUL) {
        try {
            FOutBuffer.Allocate(FOutBufferSize);
        } catch (...) {
            // Without its buffer the stream is of no use, and no caller would know to close it.
            beCloseStream(FStreamHandle);
            throw;
        }
    }
    return LameCoderState::LastResult;
}

// Fetches the encoder's last bytes but leaves the handle open. CloseStream is still due, and
// beInfoTagFrame belongs between the two.
std::uint32_t TLameCoder::DeinitStream(std::uint8_t *Buffer, std::uint32_t *Count) {
    return beDeinitStream(FStreamHandle, Buffer, Count);
}

std::uint32_t TLameCoder::CloseStream() {
    FOutBuffer.Release();
    return beCloseStream(FStreamHandle);
}
