/*
 * Turns generated stereo music into a finished audio file in one of eight encodings. WriteSource
 * picks a writer by kind, and the writer sets up its encoder or puts down a header, pulls PCM
 * through ByMinute, then flushes and closes. The writers share no state beyond the music callback,
 * but they share the conventions of ByMinute: interleaved left and right values in 16-bit units,
 * with lengths counted in frames, one frame being two values. The AIFF, A-law and WavPack writers
 * state the total length before the first sample, so their frame count must agree with what
 * ByMinute delivers. A runtime_error thrown by a writer passes through WriteSource to the caller.
 */
#include "source_writers.h"

#include <FLAC/stream_encoder.h>
#include <opus/opusenc.h>
#include <vorbis/vorbisenc.h>
#include <wavpack/wavpack.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "Lame_dll.h"

namespace {

// Rounds before clamping, so 32767.6 becomes 32768 and then 32767; a bare cast of a value outside
// the 16-bit range could wrap to the other sign.
std::int16_t Sample16(double V) {
    return static_cast<std::int16_t>(std::clamp(std::lrint(V), -32768L, 32767L));
}

// Shifts the highest wanted byte out first: V = 0x1234 with Bytes = 2 gives 12, then 34. Bits
// above 8 * Bytes are dropped, so a size has to fit its field.
void PutBe(std::ostream &Out, std::uint64_t V, int Bytes) {
    for (int i = Bytes - 1; i >= 0; --i) Out.put(static_cast<char>(V >> (8 * i)));
}
void PutLe(std::ostream &Out, std::uint64_t V, int Bytes) {
    for (int i = 0; i < Bytes; ++i) Out.put(static_cast<char>(V >> (8 * i)));
}

// Splits the length into parts of at most one minute and hands each to Take with its frame count.
// At 44100 Hz, 1.5 minutes is 3969000 frames, taken as 2646000 and then 1323000. Done is the
// offset passed to Music, so consecutive parts join without a gap. Take gets frames, while the
// vector holds twice as many values.
template <class PerMinute>
void ByMinute(double Minutes, std::uint32_t Rate, const TMusic &Music, PerMinute Take) {
    // A fraction of a frame is cut off. The writers that announce a length repeat this exact
    // expression; change one and the announced lengths no longer match the data.
    const auto Frames = static_cast<std::size_t>(Minutes * 60 * Rate);
    for (std::size_t Done = 0; Done < Frames;) {
        const std::size_t Part = std::min<std::size_t>(Frames - Done, 60 * std::size_t{Rate});
        Take(Music(Part, Done), Part);
        Done += Part;
    }
}

void Flac(const std::string &Name, double Minutes, std::uint32_t Rate, const TMusic &Music) {
    FLAC__StreamEncoder *E = FLAC__stream_encoder_new();
    // The stream format has to be set before init, as libFLAC refuses these setters on an
    // initialised encoder.
    FLAC__stream_encoder_set_channels(E, 2);
    FLAC__stream_encoder_set_bits_per_sample(E, 16);
    FLAC__stream_encoder_set_sample_rate(E, Rate);
    FLAC__stream_encoder_set_compression_level(E, 5);  // flac's default
    if (FLAC__stream_encoder_init_file(E, Name.c_str(), nullptr, nullptr) !=
        FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        throw std::runtime_error("cannot write " + Name);
    ByMinute(Minutes, Rate, Music, [&](const std::vector<double> &Pcm, std::size_t Frames) {
        std::vector<FLAC__int32> Ints(Pcm.size());
        std::transform(Pcm.begin(), Pcm.end(), Ints.begin(), [](double V) { return Sample16(V); });
        FLAC__stream_encoder_process_interleaved(E, Ints.data(), static_cast<unsigned>(Frames));
    });
    // Encodes the last partial block and completes the stream header with the totals, so it must
    // come before delete.
    FLAC__stream_encoder_finish(E);
    FLAC__stream_encoder_delete(E);
}

void Vorbis(const std::string &Name, double Minutes, std::uint32_t Rate, const TMusic &Music) {
    vorbis_info Info;
    vorbis_info_init(&Info);
    vorbis_encode_init_vbr(&Info, 2, static_cast<long>(Rate), 0.5f);
    vorbis_comment Comment;
    vorbis_comment_init(&Comment);
    vorbis_dsp_state Dsp;
    vorbis_block Block;
    vorbis_analysis_init(&Dsp, &Info);
    vorbis_block_init(&Dsp, &Block);
    ogg_stream_state Stream;
    // The serial number tells apart logical streams in one Ogg file; with a single stream here, a
    // fixed value is enough.
    ogg_stream_init(&Stream, 7);
    std::ofstream Out(Name, std::ios::binary | std::ios::trunc);
    ogg_page Page;
    // Without Flush, pages go out as libogg considers them full; with it, whatever is pending is
    // forced into a page even if short.
    auto Pages = [&](bool Flush) {
        while (Flush ? ogg_stream_flush(&Stream, &Page) : ogg_stream_pageout(&Stream, &Page)) {
            Out.write(reinterpret_cast<const char *>(Page.header), Page.header_len);
            Out.write(reinterpret_cast<const char *>(Page.body), Page.body_len);
        }
    };
    ogg_packet Head, CommentPacket, Code;
    vorbis_analysis_headerout(&Dsp, &Comment, &Head, &CommentPacket, &Code);
    ogg_stream_packetin(&Stream, &Head);
    ogg_stream_packetin(&Stream, &CommentPacket);
    ogg_stream_packetin(&Stream, &Code);
    // Flushing here closes the header pages, because Vorbis requires the audio to begin on a fresh
    // page.
    Pages(true);
    // Takes each block that is ready through analysis and the bitrate manager into packets, then
    // pages. It runs after each submission, so finished audio doesn't pile up inside the encoder.
    auto Drain = [&] {
        while (vorbis_analysis_blockout(&Dsp, &Block) == 1) {
            vorbis_analysis(&Block, nullptr);
            vorbis_bitrate_addblock(&Block);
            ogg_packet Packet;
            while (vorbis_bitrate_flushpacket(&Dsp, &Packet)) {
                ogg_stream_packetin(&Stream, &Packet);
                Pages(false);
            }
        }
    };
    ByMinute(Minutes, Rate, Music, [&](const std::vector<double> &Pcm, std::size_t Frames) {
        for (std::size_t At = 0; At < Frames; At += 4096) {
            const std::size_t N = std::min<std::size_t>(4096, Frames - At);
            // Asks for the buffer anew on each pass, since libvorbis may move it as it grows. It
            // has one array per channel, hence the de-interleaving: frame At + i of channel c is
            // at 2 * (At + i) + c. Dividing by 32768 maps -32768 to -1.0.
            float **Buffer = vorbis_analysis_buffer(&Dsp, static_cast<int>(N));
            for (std::size_t i = 0; i < N; ++i)
                for (int c = 0; c < 2; ++c) Buffer[c][i] = static_cast<float>(Pcm[2 * (At + i) + c] / 32768);
            vorbis_analysis_wrote(&Dsp, static_cast<int>(N));
            Drain();
        }
    });
    // Zero samples means end of input: the encoder then releases its remaining blocks and marks
    // the last packet, which is why Drain and a forced page flush follow.
    vorbis_analysis_wrote(&Dsp, 0);
    Drain();
    Pages(true);
    ogg_stream_clear(&Stream);
    // Taken down in reverse of the setup: the block refers to the DSP state, and that refers to
    // Info, so Info goes last.
    vorbis_block_clear(&Block);
    vorbis_dsp_clear(&Dsp);
    vorbis_comment_clear(&Comment);
    vorbis_info_clear(&Info);
}

void Opus(const std::string &Name, double Minutes, std::uint32_t Rate, const TMusic &Music) {
    OggOpusComments *C = ope_comments_create();
    int Error = 0;
    OggOpusEnc *E = ope_encoder_create_file(Name.c_str(), C, static_cast<opus_int32>(Rate), 2, 0, &Error);
    if (!E) throw std::runtime_error("cannot write " + Name);
    ByMinute(Minutes, Rate, Music, [&](const std::vector<double> &Pcm, std::size_t Frames) {
        std::vector<float> F(Pcm.size());
        // Floats go in without Sample16, so peaks beyond the 16-bit range are not clipped here.
        std::transform(Pcm.begin(), Pcm.end(), F.begin(),
                       [](double V) { return static_cast<float>(V / 32768); });
        ope_encoder_write_float(E, F.data(), static_cast<int>(Frames));
    });
    // Pushes out the audio still buffered and finishes the file; destroying the encoder first
    // would lose the tail.
    ope_encoder_drain(E);
    ope_encoder_destroy(E);
    ope_comments_destroy(C);
}

void Aiff(const std::string &Name, double Minutes, std::uint32_t Rate, const TMusic &Music) {
    const auto Frames = static_cast<std::uint64_t>(Minutes * 60 * Rate);
    std::ofstream Out(Name, std::ios::binary | std::ios::trunc);
    // Two channels of two bytes make four bytes a frame.
    const std::uint64_t Data = Frames * 4;
    Out.write("FORM", 4);
    // The size counts what follows this field: 4 for the AIFF tag, 26 for COMM (8 + 18), 16 for
    // the SSND header with its two zero fields, then the samples. One minute at 44100 Hz gives
    // 10584000 + 46 = 10584046.
    PutBe(Out, 4 + 26 + 16 + Data, 4);
    Out.write("AIFFCOMM", 8);
    PutBe(Out, 18, 4);
    PutBe(Out, 2, 2);
    PutBe(Out, Frames, 4);
    PutBe(Out, 16, 2);
    // AIFF stores the rate as an 80-bit extended float with an explicit leading one. Shifting
    // until bit 31 is set finds the exponent: 44100 (0xAC44) takes 16 shifts, so Exponent ends at
    // 16383 + 15 and Mantissa at 0xAC440000, moved to the top of 64 bits when written. Rate must
    // not be zero, as no shift would then set that bit.
    int Exponent = 16383 + 31;
    std::uint64_t Mantissa = Rate;
    while (!(Mantissa & 0x80000000u)) Mantissa <<= 1, --Exponent;
    PutBe(Out, static_cast<std::uint64_t>(Exponent), 2);
    PutBe(Out, Mantissa << 32, 8);
    Out.write("SSND", 4);
    PutBe(Out, 8 + Data, 4);
    PutBe(Out, 0, 8);
    ByMinute(Minutes, Rate, Music, [&](const std::vector<double> &Pcm, std::size_t) {
        for (const double V : Pcm) PutBe(Out, static_cast<std::uint16_t>(Sample16(V)), 2);
    });
}

// A-law by its segments: sign, a 3-bit segment and 4 bits of mantissa, even bits inverted.
std::uint8_t ALaw(std::int16_t S) {
    const int Sign = S >= 0 ? 0x80 : 0;
    // The limit matters for -32768 alone: its magnitude 32768 would give V = 4096, whose mantissa
    // bits in segment 7 are 0, a much quieter code than full scale. Limited, it gives 4095 and
    // mantissa 15.
    const int V = std::min(std::abs(static_cast<int>(S)), 32767) >> 3;
    // Each segment above 0 covers twice the range of the one below it. For S = 1000, V is 125,
    // which passes 32 and 64 but not 128, so Segment is 2; Mantissa is (125 >> 2) & 15 = 15, and
    // 0xAF ^ 0x55 gives 0xFA.
    int Segment = 0;
    while (Segment < 7 && V >= (32 << Segment)) ++Segment;
    const int Mantissa = Segment == 0 ? (V >> 1) & 0x0F : (V >> Segment) & 0x0F;
    return static_cast<std::uint8_t>((Sign | (Segment << 4) | Mantissa) ^ 0x55);
}

void ALawWave(const std::string &Name, double Minutes, std::uint32_t Rate, const TMusic &Music) {
    const auto Frames = static_cast<std::uint64_t>(Minutes * 60 * Rate);
    std::ofstream Out(Name, std::ios::binary | std::ios::trunc);
    Out.write("RIFF", 4);
    // 4 for the WAVE tag, 26 for the fmt chunk, 8 for the data header, then one byte per channel
    // and frame. The data length is always even, so no pad byte is needed.
    PutLe(Out, 4 + 26 + 8 + Frames * 2, 4);
    Out.write("WAVEfmt ", 8);
    PutLe(Out, 18, 4);
    PutLe(Out, 6, 2);
    PutLe(Out, 2, 2);
    PutLe(Out, Rate, 4);
    PutLe(Out, Rate * 2, 4);
    PutLe(Out, 2, 2);
    PutLe(Out, 8, 2);
    // Length of the format extension, which is empty; this field is what makes the chunk 18 bytes
    // rather than 16.
    PutLe(Out, 0, 2);
    Out.write("data", 4);
    PutLe(Out, Frames * 2, 4);
    ByMinute(Minutes, Rate, Music, [&](const std::vector<double> &Pcm, std::size_t) {
        for (const double V : Pcm) Out.put(static_cast<char>(ALaw(Sample16(V))));
    });
}

// 5.1 from the stereo music, in FLAC's (and WAVE's) order: the fronts, a centre of both, no
// LFE, the surrounds at half.
void Flac51(const std::string &Name, double Minutes, std::uint32_t Rate, const TMusic &Music) {
    FLAC__StreamEncoder *E = FLAC__stream_encoder_new();
    FLAC__stream_encoder_set_channels(E, 6);
    FLAC__stream_encoder_set_bits_per_sample(E, 16);
    FLAC__stream_encoder_set_sample_rate(E, Rate);
    FLAC__stream_encoder_set_compression_level(E, 5);
    if (FLAC__stream_encoder_init_file(E, Name.c_str(), nullptr, nullptr) !=
        FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        throw std::runtime_error("cannot write " + Name);
    ByMinute(Minutes, Rate, Music, [&](const std::vector<double> &Pcm, std::size_t Frames) {
        std::vector<FLAC__int32> Ints;
        Ints.reserve(Frames * 6);
        for (std::size_t f = 0; f < Frames; ++f) {
            // Both inputs are scaled first and the other channels derive from the scaled values:
            // 10000 and 20000 become 7000, 14000, 10500, 0, 3500, 7000.
            const double L = Pcm[2 * f] * 0.7, R = Pcm[2 * f + 1] * 0.7;
            for (const double V : {L, R, (L + R) / 2, 0.0, L / 2, R / 2}) Ints.push_back(Sample16(V));
        }
        FLAC__stream_encoder_process_interleaved(E, Ints.data(), static_cast<unsigned>(Frames));
    });
    FLAC__stream_encoder_finish(E);
    FLAC__stream_encoder_delete(E);
}

// An MP3 of our own encoder library at 192 kbit/s joint stereo with its Info frame (gapless).
void Mp3(const std::string &Name, double Minutes, std::uint32_t Rate, const TMusic &Music) {
    BE_CONFIG C{};
    C.dwConfig = BE_CONFIG_LAME;
    C.dwStructVersion = 1;
    C.dwStructSize = sizeof(BE_CONFIG);
    C.dwSampleRate = Rate;
    C.nMode = 1;
    C.dwBitrate = 192;
    C.dwMaxBitrate = 320;
    C.nQuality = NORMAL_QUALITY;
    C.bWriteVBRHeader = -1;
    // beInitStream fills these in: Chunk is used below as frames per call, hence Chunk * 2 values
    // for stereo, and OutSize sizes the buffer that receives the encoded bytes.
    std::uint32_t Chunk = 0, OutSize = 0, Handle = 0;
    if (beInitStream(&C, &Chunk, &OutSize, &Handle) != BE_ERR_SUCCESSFUL)
        throw std::runtime_error("beInitStream");
    std::ofstream Out(Name, std::ios::binary | std::ios::trunc);
    std::vector<std::uint8_t> Buffer(OutSize);
    std::vector<std::int16_t> Values;
    // Count is in values over both channels, not frames. Bytes says how much of Buffer this call
    // filled, so only that much is written.
    auto Encode = [&](const std::int16_t *V, std::uint32_t Count) {
        std::uint32_t Bytes = 0;
        if (beEncodeChunk(Handle, Count, V, Buffer.data(), &Bytes) != BE_ERR_SUCCESSFUL)
            throw std::runtime_error("beEncodeChunk");
        Out.write(reinterpret_cast<const char *>(Buffer.data()), Bytes);
    };
    ByMinute(Minutes, Rate, Music, [&](const std::vector<double> &Pcm, std::size_t) {
        Values.resize(Pcm.size());
        std::transform(Pcm.begin(), Pcm.end(), Values.begin(), Sample16);
        // Restarts with each part, so the last call of a part may carry fewer than Chunk * 2
        // values.
        for (std::size_t i = 0; i < Values.size(); i += Chunk * 2)
            Encode(Values.data() + i,
                   static_cast<std::uint32_t>(std::min<std::size_t>(Chunk * 2, Values.size() - i)));
    });
    std::uint32_t Bytes = 0;
    // Collects what the encoder still holds; it goes out before the Info frame is asked for, while
    // Handle stays open for that call.
    beDeinitStream(Handle, Buffer.data(), &Bytes);
    Out.write(reinterpret_cast<const char *>(Buffer.data()), Bytes);
    std::vector<std::uint8_t> Info(2048);
    if (beInfoTagFrame(Handle, Info.data(), static_cast<std::uint32_t>(Info.size()), &Bytes) ==
            BE_ERR_SUCCESSFUL &&
        Bytes) {
        // Writes over the start of the file instead of inserting, so the stream must not be opened
        // in append mode. If no frame is returned, the file stays as it is.
        Out.seekp(0);
        Out.write(reinterpret_cast<const char *>(Info.data()), Bytes);
    }
    beCloseStream(Handle);
}

// Output callback for WavPack: Id is the ofstream pointer given to WavpackOpenFileOutput, so that
// stream must outlive the context. A nonzero result tells the library to carry on.
int AppendToFile(void *Id, void *Data, std::int32_t Count) {
    static_cast<std::ofstream *>(Id)->write(static_cast<const char *>(Data), Count);
    return 1;
}

// Lossless WavPack of 16-bit stereo, as wavpack writes it by default.
void WavPack(const std::string &Name, double Minutes, std::uint32_t Rate, const TMusic &Music) {
    std::ofstream Out(Name, std::ios::binary | std::ios::trunc);
    WavpackContext *W = WavpackOpenFileOutput(AppendToFile, &Out, nullptr);
    WavpackConfig C{};
    C.bytes_per_sample = 2;
    C.bits_per_sample = 16;
    C.num_channels = 2;
    C.channel_mask = 3;
    C.sample_rate = static_cast<std::int32_t>(Rate);
    // Giving the total up front puts it in the first block, so there is no need to go back and
    // patch it after packing.
    const auto Frames = static_cast<std::int64_t>(Minutes * 60 * Rate);
    if (!WavpackSetConfiguration64(W, &C, Frames, nullptr) || !WavpackPackInit(W))
        throw std::runtime_error("cannot write " + Name);
    ByMinute(Minutes, Rate, Music, [&](const std::vector<double> &Pcm, std::size_t Part) {
        std::vector<std::int32_t> Ints(Pcm.size());
        std::transform(Pcm.begin(), Pcm.end(), Ints.begin(), [](double V) { return Sample16(V); });
        WavpackPackSamples(W, Ints.data(), static_cast<std::uint32_t>(Part));
    });
    // Packs the samples still short of a full block; it must run before the context is closed.
    WavpackFlushSamples(W);
    WavpackCloseFile(W);
}

}  // namespace

const char *SourceKindName(TSourceKind Kind) {
    switch (Kind) {
        case TSourceKind::Flac:
            return "FLAC 16-bit";
        case TSourceKind::Vorbis:
            return "Ogg Vorbis";
        case TSourceKind::Opus:
            return "Opus";
        case TSourceKind::Aiff:
            return "AIFF 16-bit";
        case TSourceKind::ALawWave:
            return "WAVE A-law";
        case TSourceKind::Flac51:
            return "FLAC 5.1 16-bit";
        case TSourceKind::Mp3:
            return "MP3 192 kbit/s";
        case TSourceKind::WavPack:
            return "WavPack 16-bit";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so compilers can
    // warn when a new kind lacks a case.
    return "";
}

// Runs the chosen writer to completion before returning. A new kind needs a case here and in
// SourceKindName; a value without one writes nothing and raises no error.
void WriteSource(TSourceKind Kind, const std::string &Name, double Minutes, std::uint32_t Rate,
                 const TMusic &Music) {
    switch (Kind) {
        case TSourceKind::Flac:
            return Flac(Name, Minutes, Rate, Music);
        case TSourceKind::Vorbis:
            return Vorbis(Name, Minutes, Rate, Music);
        case TSourceKind::Opus:
            return Opus(Name, Minutes, Rate, Music);
        case TSourceKind::Aiff:
            return Aiff(Name, Minutes, Rate, Music);
        case TSourceKind::ALawWave:
            return ALawWave(Name, Minutes, Rate, Music);
        case TSourceKind::Flac51:
            return Flac51(Name, Minutes, Rate, Music);
        case TSourceKind::Mp3:
            return Mp3(Name, Minutes, Rate, Music);
        case TSourceKind::WavPack:
            return WavPack(Name, Minutes, Rate, Music);
    }
}
