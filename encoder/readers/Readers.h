// The readers of each kind, for the signature dispatch (AudioReader.cpp) only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "AudioReader.h"
#include "Downmix.h"

// Raises "Cannot encode file \"<full path>\". <Reason>".
[[noreturn]] void RefuseSource(const std::string &FileName, const std::string &Reason);
// The same as EUnreadableKind, for a kind that no reader takes.
[[noreturn]] void RefuseKind(const std::string &FileName, const std::string &What);
// Raises "Cannot decode file \"<full path>\". <What> at <m:ss.mmm> (sample <Frame>)".
[[noreturn]] void RaiseDecodeError(const std::string &FileName, const std::string &What, std::uint64_t Frame,
                                   std::uint32_t Rate);
// The same for a stream that stops before the length its header gave (Total samples).
[[noreturn]] void RaiseEarlyEnd(const std::string &FileName, std::uint64_t Total, std::uint64_t Frame,
                                std::uint32_t Rate);

// Raises the early end for stored samples whose file ends before the data its header states
// (Layout.DataCut), at the frame where the file ends.
void RefuseCutData(const std::string &FileName, const TWaveFormat &Layout);
// Whether an Ogg stream ends with its end-of-stream page: false for one cut off at a page's
// end or within a page. A source that cannot seek is taken as whole.
bool OggStreamIsWhole(TWaveSource &Source);
// Where a stream ends (its last page's position) that is followed by another of the same
// serial number, as `cat a.ogg a.ogg` gives: the second cannot be read as a link of a chain.
std::optional<std::int64_t> OggSerialRestart(TWaveSource &Source);
[[noreturn]] void RaiseOggSerialRestart(const std::string &FileName, std::uint64_t Frames,
                                        std::uint32_t Rate);
// Raises the failure for an Ogg stream without its last page, at the Frames it holds.
[[noreturn]] void RaiseOggCut(const std::string &FileName, std::uint64_t Frames, std::uint32_t Rate);

// Moves Source as a C library's seek callback asks (SEEK_SET, SEEK_CUR, SEEK_END).
bool SeekFrom(TWaveSource &Source, std::int64_t Offset, int Whence);
// Puts V little-endian at Out and gives the byte after it.
std::uint8_t *PutFloat(std::uint8_t *Out, float V);

// The channels (1 to 8) and rates the component's path takes, the same for every reader.
constexpr std::uint32_t MinSourceRate = 8000, MaxSourceRate = 192000;
void CheckSourceLayout(const std::string &FileName, std::uint32_t Channels, std::uint32_t Rate);

// Samples stored in the file as they are (WAVE, RIFX, AIFF, raw), put into the little-endian
// form of Format(): big-endian swapped, signed 8-bit made unsigned, G.711 expanded. Layout
// describes the file; its data starts at DataOffset.
std::unique_ptr<TAudioReader> MakePcmReader(TWaveSource &Source, const std::string &FileName,
                                            const TWaveFormat &Layout, bool Signed8 = false);
std::unique_ptr<TAudioReader> MakeAiffReader(TWaveSource &Source, const std::string &FileName);
std::unique_ptr<TAudioReader> MakeFlacReader(TWaveSource &Source, const std::string &FileName, bool InOgg);
std::unique_ptr<TAudioReader> MakeVorbisReader(TWaveSource &Source, const std::string &FileName);
std::unique_ptr<TAudioReader> MakeOpusReader(TWaveSource &Source, const std::string &FileName);
// The openers of the signature table (Signatures.cpp) for the kinds above.
std::unique_ptr<TAudioReader> OpenWave(TWaveSource &Source, const std::string &FileName);
std::unique_ptr<TAudioReader> OpenNativeFlac(TWaveSource &Source, const std::string &FileName);
std::unique_ptr<TAudioReader> OpenOggFlac(TWaveSource &Source, const std::string &FileName);
// An Ogg stream by the codec of its first packet (the Ogg codec table).
std::unique_ptr<TAudioReader> OpenOgg(TWaveSource &Source, const std::string &FileName);
// MPEG audio, at the start or behind ID3v2 tags; refused when no MPEG frames follow.
std::unique_ptr<TAudioReader> MakeMp3Reader(TWaveSource &Source, const std::string &FileName);
// WavPack with its correction file (the name with "c" added) when one lies beside it; or with
// the correction file's bytes given (null: none).
std::unique_ptr<TAudioReader> MakeWavPackReader(TWaveSource &Source, const std::string &FileName);
std::unique_ptr<TAudioReader> MakeWavPackReader(TWaveSource &Source, TWaveSource *Correction,
                                                const std::string &FileName);

// Whether Head starts with an MPEG audio frame (Layer I to III) and a second one where it ends
// (or the end of Head there): two chance matches in raw samples are all but impossible.
// Layer, when given, gets the first frame's layer.
bool StartsMpegAudio(std::span<const std::uint8_t> Head, int *Layer = nullptr);
