/*
 * Turns interleaved double samples into encoded audio, either in a file at a given path or as a
 * byte vector in memory. The library-backed writers share one path: configure the encoder,
 * initialise it, feed it the samples, drain it and only then release it, and a failed setup throws
 * std::runtime_error. The hand-written containers build each chunk body in its own buffer first,
 * because a chunk's size goes in front of its body. Integer output passes through Scaled, except
 * in WavPack, which does the same rounding and clamping inline. The functions keep no state
 * between calls, though WriteVorbis can add to a file that an earlier call wrote.
 */
#include "SourceFiles.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>
#include <opus/opusenc.h>
#include <vorbis/vorbisenc.h>
#include <wavpack/wavpack.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace source_files {

namespace {

// Appends the low N bytes of V, highest first: V = 0x1234 with N = 2 gives 12 34. Higher bits are
// dropped, so a negative number converted to unsigned comes out as N-byte two's complement.
void PutBe(Bytes &Out, std::uint64_t V, int N) {
    for (int i = N - 1; i >= 0; --i) Out.push_back(static_cast<std::uint8_t>(V >> (8 * i)));
}
void PutLe(Bytes &Out, std::uint64_t V, int N) {
    for (int i = 0; i < N; ++i) Out.push_back(static_cast<std::uint8_t>(V >> (8 * i)));
}
void PutId(Bytes &Out, const std::string &Id) { Out.insert(Out.end(), Id.begin(), Id.end()); }

// Maps [-1, 1) to signed integers of Bits bits. The positive side has one step less, hence the
// clamp: with 16 bits, 1.0 scales to 32768 and is held at 32767, while -1.0 gives -32768.
std::int64_t Scaled(double X, int Bits) {
    const double Top = std::ldexp(1.0, Bits - 1);
    return std::llround(std::clamp(X * Top, -Top, Top - 1));
}

// An integer as an 80-bit extended float.
void PutExtended(Bytes &Out, std::uint32_t V) {
    // 16383 is the exponent bias, and 31 is the exponent of a number whose top bit is bit 31. Each
    // shift that brings the leading one up to bit 31 takes one off. For 44100 (0xAC44) that is 16
    // shifts, so the exponent is 16398 and the bytes are 40 0E AC 44 and six zeros. V must not be
    // zero, as the loop waits for a set bit.
    int Exponent = 16383 + 31;
    std::uint64_t Mantissa = V;
    while (!(Mantissa & 0x80000000u)) Mantissa <<= 1, --Exponent;
    PutBe(Out, static_cast<std::uint64_t>(Exponent), 2);
    // This format stores the leading one explicitly, so it stays in the mantissa and has to land
    // in bit 63.
    PutBe(Out, Mantissa << 32, 8);
}

// The size field counts the body without the pad byte, as RIFF and AIFF readers expect. Big sets
// the byte order of the size alone; the caller has already put the body in the right order.
void Chunk(Bytes &Out, const std::string &Id, const Bytes &Body, bool Big) {
    PutId(Out, Id);
    Big ? PutBe(Out, Body.size(), 4) : PutLe(Out, Body.size(), 4);
    Out.insert(Out.end(), Body.begin(), Body.end());
    if (Body.size() % 2) Out.push_back(0);
}

// G.711 encoding by search of the exact decoding tables' nearest entry would need them here;
// the segment rule is short enough to write out.
std::uint8_t MuLaw(std::int16_t S) {
    // Adding the bias of 132 guarantees a set bit at bit 7 or above, so each value falls in a
    // segment. The limit of 32635 keeps the sum at or below 32767, within 15 bits.
    const int Bias = 0x84;
    int Sign = S < 0 ? 0x80 : 0;
    int V = std::min(std::abs(static_cast<int>(S)), 32635) + Bias;
    // The segment is the position of the highest set bit, from 7 for bit 14 down to 0 for bit 7,
    // and the mantissa is the four bits below it. For S = 1000, V is 1132 with bit 10 on top:
    // segment 3, mantissa 1, and 0x31 inverted gives 0xCE.
    int Segment = 7;
    for (int Mask = 0x4000; !(V & Mask) && Segment > 0; Mask >>= 1) --Segment;
    const int Mantissa = (V >> (Segment + 3)) & 0x0F;
    return static_cast<std::uint8_t>(~(Sign | (Segment << 4) | Mantissa));
}
std::uint8_t ALaw(std::int16_t S) {
    // Here the sign bit marks values that are not negative, the opposite of the sign in MuLaw
    // before its inversion.
    int Sign = S >= 0 ? 0x80 : 0;
    // The limit matters for -32768: its magnitude would shift to 4096, whose mantissa in segment 7
    // wraps to 0 and turns the loudest sample into a quieter one.
    int V = std::min(std::abs(static_cast<int>(S)), 32767) >> 3;
    int Segment = 0;
    while (Segment < 7 && V >= (32 << Segment)) ++Segment;
    // Segments 0 and 1 have the same step, so segment 0 shifts by one rather than zero. For S =
    // 1000, V is 125: segment 2, mantissa 15, and 0xAF with alternate bits flipped by 0x55 gives
    // 0xFA.
    const int Mantissa = Segment == 0 ? (V >> 1) & 0x0F : (V >> Segment) & 0x0F;
    return static_cast<std::uint8_t>((Sign | (Segment << 4) | Mantissa) ^ 0x55);
}

}  // namespace

std::vector<double> Tone(double Hz, std::uint32_t Rate, int Channels, std::size_t Frames) {
    std::vector<double> V;
    V.reserve(Frames * static_cast<std::size_t>(Channels));
    // All channels share one phase and differ in level alone, by 0.05 from one to the next: a
    // sixth channel has amplitude 0.05 and a seventh would be practically silent.
    for (std::size_t i = 0; i < Frames; ++i)
        for (int c = 0; c < Channels; ++c) V.push_back((0.3 - 0.05 * c) * std::sin(2 * M_PI * Hz * i / Rate));
    return V;
}

void WriteFlac(const std::string &Path, const std::vector<double> &Samples, int Channels, std::uint32_t Rate,
               int Bits, bool InOgg, const Comments &Tags, const Picture *Cover) {
    // Settings and metadata must be in place before the init call, since the encoder refuses
    // changes after it.
    FLAC__StreamEncoder *E = FLAC__stream_encoder_new();
    FLAC__stream_encoder_set_channels(E, static_cast<unsigned>(Channels));
    FLAC__stream_encoder_set_bits_per_sample(E, static_cast<unsigned>(Bits));
    FLAC__stream_encoder_set_sample_rate(E, Rate);
    FLAC__stream_encoder_set_compression_level(E, 5);
    FLAC__stream_encoder_set_streamable_subset(E, false);  // 32-bit samples are outside the subset
    FLAC__stream_encoder_set_total_samples_estimate(E, Samples.size() / static_cast<std::size_t>(Channels));
    std::vector<FLAC__StreamMetadata *> Blocks;
    if (!Tags.empty()) {
        FLAC__StreamMetadata *C = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
        for (const auto &[Name, Value] : Tags) {
            FLAC__StreamMetadata_VorbisComment_Entry Entry;
            FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&Entry, Name.c_str(),
                                                                           Value.c_str());
            // The entry's text was allocated by the call above. Passing false hands that memory to
            // the block instead of copying it, so deleting the block frees it and it must not be
            // freed here.
            FLAC__metadata_object_vorbiscomment_append_comment(C, Entry, false);
        }
        Blocks.push_back(C);
    }
    if (Cover) {
        FLAC__StreamMetadata *P = FLAC__metadata_object_new(FLAC__METADATA_TYPE_PICTURE);
        P->data.picture.type = static_cast<FLAC__StreamMetadata_Picture_Type>(Cover->Type);
        // The true arguments make the block copy the strings and the image. The caller's const
        // Picture is therefore neither changed nor owned, despite the casts.
        FLAC__metadata_object_picture_set_mime_type(P, const_cast<char *>(Cover->Mime.c_str()), true);
        FLAC__metadata_object_picture_set_description(
            P, reinterpret_cast<FLAC__byte *>(const_cast<char *>(Cover->Description.c_str())), true);
        FLAC__metadata_object_picture_set_data(P, const_cast<FLAC__byte *>(Cover->Data.data()),
                                               static_cast<FLAC__uint32>(Cover->Data.size()), true);
        Blocks.push_back(P);
    }
    if (!Blocks.empty())
        FLAC__stream_encoder_set_metadata(E, Blocks.data(), static_cast<unsigned>(Blocks.size()));
    const auto Status = InOgg ? FLAC__stream_encoder_init_ogg_file(E, Path.c_str(), nullptr, nullptr)
                              : FLAC__stream_encoder_init_file(E, Path.c_str(), nullptr, nullptr);
    if (Status != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        throw std::runtime_error(std::string("FLAC encoder: ") + FLAC__StreamEncoderInitStatusString[Status]);
    std::vector<FLAC__int32> Ints;
    for (const double X : Samples) Ints.push_back(static_cast<FLAC__int32>(Scaled(X, Bits)));
    // The count is in samples per channel, not in values: 2000 stereo values are 1000.
    FLAC__stream_encoder_process_interleaved(E, Ints.data(), static_cast<unsigned>(Ints.size() / Channels));
    // Finishing encodes the last partial block and goes back to complete STREAMINFO. The encoder
    // refers to the metadata blocks without owning them, so they are deleted only after this.
    FLAC__stream_encoder_finish(E);
    FLAC__stream_encoder_delete(E);
    for (auto *B : Blocks) FLAC__metadata_object_delete(B);
}

Bytes PipedFlac(const std::vector<double> &Samples, int Channels, std::uint32_t Rate, int Bits) {
    FLAC__StreamEncoder *E = FLAC__stream_encoder_new();
    FLAC__stream_encoder_set_channels(E, static_cast<unsigned>(Channels));
    FLAC__stream_encoder_set_bits_per_sample(E, static_cast<unsigned>(Bits));
    FLAC__stream_encoder_set_sample_rate(E, Rate);
    FLAC__stream_encoder_set_compression_level(E, 5);
    Bytes Out;
    // With no seek callback the encoder cannot go back to STREAMINFO: its total and MD5 stay 0.
    const auto Write = [](const FLAC__StreamEncoder *, const FLAC__byte Buffer[], size_t Bytes, unsigned,
                          unsigned, void *Data) {
        // The lambda captures nothing, so that it converts to the C callback type; the output
        // vector arrives through the client data pointer instead. The parameter named Bytes hides
        // the type, hence the qualified name.
        static_cast<source_files::Bytes *>(Data)->insert(static_cast<source_files::Bytes *>(Data)->end(),
                                                         Buffer, Buffer + Bytes);
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    };
    if (FLAC__stream_encoder_init_stream(E, Write, nullptr, nullptr, nullptr, &Out) !=
        FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        throw std::runtime_error("FLAC encoder");
    std::vector<FLAC__int32> Ints;
    for (const double X : Samples) Ints.push_back(static_cast<FLAC__int32>(Scaled(X, Bits)));
    FLAC__stream_encoder_process_interleaved(E, Ints.data(), static_cast<unsigned>(Ints.size() / Channels));
    // The last block reaches Out during this call, so Out is complete only afterwards.
    FLAC__stream_encoder_finish(E);
    FLAC__stream_encoder_delete(E);
    return Out;
}

namespace {
// WavPack's output callback. Id is the vector given when the context was opened, so the main and
// the correction stream each grow their own. A return of 1 reports success.
int AppendBlock(void *Id, void *Data, std::int32_t Count) {
    auto *Out = static_cast<Bytes *>(Id);
    const auto *B = static_cast<const std::uint8_t *>(Data);
    Out->insert(Out->end(), B, B + Count);
    return 1;
}
}  // namespace

WavPackFiles WavPack(const std::vector<double> &Samples, int Channels, std::uint32_t Rate, int Bits,
                     bool Float, int HybridKbps, const Comments &Tags, std::uint32_t Mask,
                     const Picture *Cover) {
    WavPackFiles Out;
    // The context keeps these addresses and writes through them until it is closed, so Out has to
    // stay in place until then. Without a hybrid rate there is no second stream, and Wvc stays
    // empty.
    WavpackContext *W = WavpackOpenFileOutput(AppendBlock, &Out.Wv, HybridKbps ? &Out.Wvc : nullptr);
    WavpackConfig C{};
    C.bytes_per_sample = Float ? 4 : (Bits + 7) / 8;
    C.bits_per_sample = Float ? 32 : Bits;
    C.num_channels = Channels;
    C.sample_rate = static_cast<std::int32_t>(Rate);
    C.channel_mask = static_cast<std::int32_t>(Mask);
    if (Float) C.float_norm_exp = 127;  // full scale at +-1.0
    if (HybridKbps) {
        // The kbps flag makes the bitrate field a data rate; without it the library reads the
        // field as bits per sample.
        C.flags |= CONFIG_HYBRID_FLAG | CONFIG_BITRATE_KBPS | CONFIG_CREATE_WVC;
        C.bitrate = static_cast<float>(HybridKbps);
    }
    const auto Frames = static_cast<std::int64_t>(Samples.size() / static_cast<std::size_t>(Channels));
    if (!WavpackSetConfiguration64(W, &C, Frames, nullptr) || !WavpackPackInit(W))
        throw std::runtime_error("WavPack encoder: " + std::string(WavpackGetErrorMessage(W)));
    std::vector<std::int32_t> Values;
    const double Top = std::ldexp(1.0, Bits - 1);
    for (const double X : Samples) {
        if (Float) {
            // The library takes floats through the same int32 array, as their bit patterns rather
            // than converted values.
            Values.push_back(std::bit_cast<std::int32_t>(static_cast<float>(X)));
        } else {
            const double V = std::clamp(std::round(X * Top), -Top, Top - 1);
            // Samples must fill their bytes from the top. With 20 bits the container has 24, so
            // the value is multiplied by 16; with 16 or 24 bits the factor is 1.
            Values.push_back(static_cast<std::int32_t>(V) * (1 << (C.bytes_per_sample * 8 - Bits)));
        }
    }
    WavpackPackSamples(W, Values.data(), static_cast<std::uint32_t>(Frames));
    // Pushes out the last incomplete block. It has to come before the tag is written, because the
    // tag follows the audio in the same stream.
    WavpackFlushSamples(W);
    for (const auto &[Name, Value] : Tags)
        WavpackAppendTagItem(W, Name.c_str(), Value.c_str(), static_cast<int>(Value.size()));
    if (Cover) {
        // A binary cover item holds a file name, a NUL and then the image bytes. The NUL is
        // appended by hand because assigning the literal leaves its terminator out. The name is
        // fixed: the picture's Mime, Description and Type are not used here.
        std::string Item = "cover.png";
        Item.push_back('\0');
        Item.append(Cover->Data.begin(), Cover->Data.end());
        WavpackAppendBinaryTagItem(W, "Cover Art (Front)", Item.data(), static_cast<int>(Item.size()));
    }
    if (!Tags.empty() || Cover) WavpackWriteTag(W);
    WavpackCloseFile(W);
    return Out;
}

// libvorbisenc's setup for more than two channels keeps a few blocks that vorbis_info_clear
// does not free; not ours to free, so the leak checker of the sanitizer builds is told.
extern "C" const char *__lsan_default_suppressions() { return "leak:vorbis_encode_setup_init\n"; }

void WriteVorbis(const std::string &Path, const std::vector<double> &Samples, int Channels,
                 std::uint32_t Rate, const Comments &Tags, const OggLayout &Layout) {
    vorbis_info Info;
    vorbis_info_init(&Info);
    if (vorbis_encode_init_vbr(&Info, Channels, static_cast<long>(Rate), 0.6f) != 0)
        throw std::runtime_error("Vorbis encoder");
    vorbis_comment Comment;
    vorbis_comment_init(&Comment);
    for (const auto &[Name, Value] : Tags) vorbis_comment_add_tag(&Comment, Name.c_str(), Value.c_str());
    vorbis_dsp_state Dsp;
    vorbis_block Block;
    vorbis_analysis_init(&Dsp, &Info);
    vorbis_block_init(&Dsp, &Block);
    ogg_stream_state Stream;
    ogg_stream_init(&Stream, Layout.Serial);
    // Appending leaves the earlier stream in the file and starts a new one behind it. The smart
    // pointer closes the file when the function ends.
    std::unique_ptr<FILE, int (*)(FILE *)> Out(std::fopen(Path.c_str(), Layout.Append ? "ab" : "wb"),
                                               std::fclose);
    ogg_page Page;
    // Writes out the pages that are ready. Pageout waits until a page is reasonably full, while
    // flush also forces out a partly filled one.
    auto Pages = [&](bool Flush) {
        while (Flush ? ogg_stream_flush(&Stream, &Page) : ogg_stream_pageout(&Stream, &Page)) {
            std::fwrite(Page.header, 1, static_cast<size_t>(Page.header_len), Out.get());
            std::fwrite(Page.body, 1, static_cast<size_t>(Page.body_len), Out.get());
        }
    };
    ogg_packet Head, CommentPacket, Code;
    vorbis_analysis_headerout(&Dsp, &Comment, &Head, &CommentPacket, &Code);
    ogg_stream_packetin(&Stream, &Head);
    ogg_stream_packetin(&Stream, &CommentPacket);
    ogg_stream_packetin(&Stream, &Code);
    // Vorbis requires the audio to start on a fresh page, so the three headers are flushed before
    // any audio packet goes in.
    Pages(true);
    const std::size_t Frames = Samples.size() / static_cast<std::size_t>(Channels);
    for (std::size_t At = 0;; At += 1024) {
        // The inner min stops the unsigned subtraction from wrapping once At has passed the end.
        // 2500 frames come in steps of 1024, 1024, 452 and then 0.
        const std::size_t N = std::min<std::size_t>(1024, Frames - std::min(At, Frames));
        if (N) {
            // The library wants one array per channel, so the interleaved samples are split up
            // here.
            float **Buffer = vorbis_analysis_buffer(&Dsp, static_cast<int>(N));
            for (std::size_t i = 0; i < N; ++i)
                for (int c = 0; c < Channels; ++c)
                    Buffer[c][i] = static_cast<float>(
                        Samples[(At + i) * static_cast<std::size_t>(Channels) + static_cast<std::size_t>(c)]);
        }
        // A count of 0 tells the library that the input has ended. The loop therefore runs once
        // more after the last samples and breaks only after the remaining blocks have been
        // drained.
        vorbis_analysis_wrote(&Dsp, static_cast<int>(N));
        while (vorbis_analysis_blockout(&Dsp, &Block) == 1) {
            vorbis_analysis(&Block, nullptr);
            vorbis_bitrate_addblock(&Block);
            ogg_packet Packet;
            while (vorbis_bitrate_flushpacket(&Dsp, &Packet)) {
                // A page takes its granule position from the last packet that ends on it, so the
                // shift must happen before the packet goes in. The header packets went in earlier,
                // unshifted.
                Packet.granulepos += Layout.GranuleShift;
                ogg_stream_packetin(&Stream, &Packet);
                Pages(false);
            }
        }
        if (N == 0) break;
    }
    Pages(true);
    // The block and the analysis state refer to Info, so Info is cleared last.
    ogg_stream_clear(&Stream);
    vorbis_block_clear(&Block);
    vorbis_dsp_clear(&Dsp);
    vorbis_comment_clear(&Comment);
    vorbis_info_clear(&Info);
}

void WriteOpus(const std::string &Path, const std::vector<double> &Samples, int Channels, std::uint32_t Rate,
               const Comments &Tags) {
    OggOpusComments *C = ope_comments_create();
    for (const auto &[Name, Value] : Tags) ope_comments_add(C, Name.c_str(), Value.c_str());
    int Error = 0;
    // Mapping family 0 covers mono and stereo only; more channels need family 1, the surround
    // layouts.
    OggOpusEnc *E = ope_encoder_create_file(Path.c_str(), C, static_cast<opus_int32>(Rate), Channels,
                                            Channels > 2 ? 1 : 0, &Error);
    if (!E) throw std::runtime_error("Opus encoder: " + Path);
    std::vector<float> F(Samples.begin(), Samples.end());
    ope_encoder_write_float(E, F.data(), static_cast<int>(F.size() / static_cast<std::size_t>(Channels)));
    // Encodes what is still buffered and ends the stream; destroying the encoder without it would
    // lose the tail.
    ope_encoder_drain(E);
    ope_encoder_destroy(E);
    ope_comments_destroy(C);
}

Bytes Aiff(const std::vector<double> &Samples, int Channels, std::uint32_t Rate, int Bits,
           const std::string &Compression, const Comments &Text, bool CommAfterData) {
    const bool Compressed = !Compression.empty();
    const bool Float = Compression == "fl32" || Compression == "fl64";
    const bool G711 = Compression == "alaw" || Compression == "ulaw";
    const bool Little = Compression == "sowt";
    // Bytes per sample in the file: 20-bit integers take 3, a G.711 code takes 1.
    const int Width = Float ? (Compression == "fl32" ? 4 : 8) : G711 ? 1 : (Bits + 7) / 8;
    Bytes Comm;
    PutBe(Comm, static_cast<std::uint64_t>(Channels), 2);
    PutBe(Comm, Samples.size() / static_cast<std::size_t>(Channels), 4);
    // For G.711 the field gives the size of the sample before compression, 16 bits, not that of
    // the 8-bit code.
    PutBe(Comm, static_cast<std::uint64_t>(Float ? Width * 8 : G711 ? 16 : Bits), 2);
    PutExtended(Comm, Rate);
    if (Compressed) {
        PutId(Comm, Compression);
        Comm.push_back(0);  // an empty name, padded
        Comm.push_back(0);
    }
    Bytes Ssnd;
    // SSND starts with two 4-byte fields, offset and block size. Both are zero here, so the
    // samples follow at once.
    PutBe(Ssnd, 0, 4);
    PutBe(Ssnd, 0, 4);
    for (const double X : Samples) {
        if (Float) {
            if (Width == 4) {
                std::uint32_t U;
                const float V = static_cast<float>(X);
                std::memcpy(&U, &V, 4);
                PutBe(Ssnd, U, 4);
            } else {
                std::uint64_t U;
                std::memcpy(&U, &X, 8);
                PutBe(Ssnd, U, 8);
            }
        } else if (G711) {
            const auto S = static_cast<std::int16_t>(Scaled(X, 16));
            Ssnd.push_back(Compression == "alaw" ? ALaw(S) : MuLaw(S));
        } else {
            // Fewer bits than the container sit at its top.
            const auto V = static_cast<std::uint64_t>(Scaled(X, Bits) << (Width * 8 - Bits));
            // Only the sample bytes turn little-endian for "sowt"; the chunk headers and COMM stay
            // big-endian.
            Little ? PutLe(Ssnd, V, Width) : PutBe(Ssnd, V, Width);
        }
    }
    Bytes Body;
    PutId(Body, Compressed ? "AIFC" : "AIFF");
    for (const auto &[Id, Value] : Text) Chunk(Body, Id, Bytes(Value.begin(), Value.end()), true);
    if (!CommAfterData) Chunk(Body, "COMM", Comm, true);
    Chunk(Body, "SSND", Ssnd, true);
    if (CommAfterData) Chunk(Body, "COMM", Comm, true);
    Bytes Out;
    // Body is a 4-byte form type plus padded chunks, so its length is even and FORM itself gets no
    // pad byte.
    Chunk(Out, "FORM", Body, true);
    return Out;
}

Bytes Rifx(const std::vector<double> &Samples, int Channels, std::uint32_t Rate, int Bits) {
    const int Width = (Bits + 7) / 8;
    Bytes Fmt;
    PutBe(Fmt, 1, 2);
    PutBe(Fmt, static_cast<std::uint64_t>(Channels), 2);
    PutBe(Fmt, Rate, 4);
    PutBe(Fmt, std::uint64_t{Rate} * static_cast<std::uint64_t>(Channels * Width), 4);
    PutBe(Fmt, static_cast<std::uint64_t>(Channels * Width), 2);
    PutBe(Fmt, static_cast<std::uint64_t>(Bits), 2);
    Bytes Data;
    for (const double X : Samples) {
        const std::int64_t V = Scaled(X, Bits);
        // WAVE stores samples of up to 8 bits unsigned, so -128 becomes 0 and silence becomes 128.
        // Wider samples stay signed.
        PutBe(Data, static_cast<std::uint64_t>(Width == 1 ? V + 128 : V), Width);
    }
    Bytes Body;
    PutId(Body, "WAVE");
    Chunk(Body, "fmt ", Fmt, true);
    Chunk(Body, "data", Data, true);
    Bytes Out;
    PutId(Out, "RIFX");
    PutBe(Out, Body.size(), 4);
    Out.insert(Out.end(), Body.begin(), Body.end());
    return Out;
}

Bytes G711Wave(const std::vector<double> &Samples, int Channels, std::uint32_t Rate, bool IsALaw) {
    Bytes Fmt;
    PutLe(Fmt, IsALaw ? 6 : 7, 2);
    PutLe(Fmt, static_cast<std::uint64_t>(Channels), 2);
    PutLe(Fmt, Rate, 4);
    // A code is one byte, so the byte rate is rate times channels and the block align below is
    // simply the channel count.
    PutLe(Fmt, std::uint64_t{Rate} * static_cast<std::uint64_t>(Channels), 4);
    PutLe(Fmt, static_cast<std::uint64_t>(Channels), 2);
    PutLe(Fmt, 8, 2);
    PutLe(Fmt, 0, 2);  // cbSize
    Bytes Data;
    for (const double X : Samples) {
        const auto S = static_cast<std::int16_t>(Scaled(X, 16));
        Data.push_back(IsALaw ? ALaw(S) : MuLaw(S));
    }
    Bytes Body;
    PutId(Body, "WAVE");
    Chunk(Body, "fmt ", Fmt, false);
    Chunk(Body, "data", Data, false);
    Bytes Out;
    PutId(Out, "RIFF");
    // The size leaves out the 8 bytes of id and size in front. For 100 mono samples it is 4 + 26 +
    // 108 = 138.
    PutLe(Out, Body.size(), 4);
    Out.insert(Out.end(), Body.begin(), Body.end());
    return Out;
}

}  // namespace source_files
