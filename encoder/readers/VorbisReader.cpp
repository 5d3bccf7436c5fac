// Ogg Vorbis through libvorbisfile, as 32-bit floats; a chain of streams is read when every
// link has the first one's rate and channels.
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "Readers.h"

namespace {

class TVorbisReader final : public TAudioReader {
public:
    TVorbisReader(TWaveSource &Source, const std::string &FileName) : FSource(Source), FFileName(FileName) {
        const ov_callbacks Callbacks = {ReadCallback, SeekCallback, nullptr, TellCallback};
        if (ov_open_callbacks(this, &FFile, nullptr, 0, Callbacks) != 0)
            RefuseSource(FileName, "invalid or cut Ogg Vorbis stream");
        try {
            Start();
        } catch (...) {
            ov_clear(&FFile);
            throw;
        }
    }
    ~TVorbisReader() override { ov_clear(&FFile); }
    TVorbisReader(const TVorbisReader &) = delete;
    TVorbisReader &operator=(const TVorbisReader &) = delete;

    std::uint32_t Read(void *Buffer, std::uint32_t Count) override {
        auto *Out = static_cast<std::uint8_t *>(Buffer);
        const std::uint32_t FrameBytes = FFormat.BlockAlign;
        std::uint32_t Done = 0;
        while (Count - Done >= FrameBytes && FGiven < FFormat.DataSize) {
            float **Pcm = nullptr;
            const int Want = static_cast<int>(std::min<std::uint32_t>((Count - Done) / FrameBytes, 4096));
            const long Got = ov_read_float(&FFile, &Pcm, Want, &FLink);
            if (Got == OV_HOLE || Got < 0)
                RaiseDecodeError(FFileName, "corrupt Ogg Vorbis data", FFrames, FFormat.SampleRate);
            if (Got == 0 && !FFormat.LengthKnown) break;  // its real end
            if (Got == 0)
                RaiseEarlyEnd(FFileName, FFormat.DataSize / FrameBytes, FFrames, FFormat.SampleRate);
            if (!FFormat.LengthKnown &&
                static_cast<std::uint64_t>(Got) * FrameBytes >= FFormat.DataSize - FGiven)
                RaiseDecodeError(FFileName, "more than 4 GiB of audio", FFrames, FFormat.SampleRate);
            const auto Frames =
                static_cast<std::uint32_t>(std::min<long>(Got, (FFormat.DataSize - FGiven) / FrameBytes));
            for (std::uint32_t i = 0; i < Frames; ++i)
                for (int c = 0; c < FFormat.Channels; ++c) Out = PutFloat(Out, Pcm[c][i]);
            Done += Frames * FrameBytes;
            FGiven += Frames * FrameBytes;
            FFrames += Frames;
        }
        return Done;
    }

private:
    void Start() {
        const vorbis_info *First = ov_info(&FFile, 0);
        if (!First) RefuseSource(FFileName, "invalid Ogg Vorbis stream");
        for (long Link = 1; Link < ov_streams(&FFile); ++Link) {
            const vorbis_info *Info = ov_info(&FFile, Link);
            // Said as what changes, and where: a rate change is no stream "of unknown length".
            const std::string Where = " where chained stream " + std::to_string(Link + 1) + " of " +
                                      std::to_string(ov_streams(&FFile)) + " begins";
            if (!Info) RefuseSource(FFileName, "invalid Ogg Vorbis stream" + Where);
            if (Info->rate != First->rate)
                RefuseSource(FFileName, "the sample rate changes from " + std::to_string(First->rate) +
                                            " to " + std::to_string(Info->rate) + " Hz" + Where);
            if (Info->channels != First->channels)
                RefuseSource(FFileName, "the number of channels changes from " +
                                            std::to_string(First->channels) + " to " +
                                            std::to_string(Info->channels) + Where);
        }
        CheckSourceLayout(
            FFileName, static_cast<std::uint32_t>(std::max(First->channels, 0)),
            static_cast<std::uint32_t>(std::clamp<long>(First->rate, 0, 0xFFFFFFFF)));  // as stored: 32 bits
        const ogg_int64_t Frames = ov_pcm_total(&FFile, -1);
        if (Frames <= 0)
            RefuseSource(FFileName, Frames == 0 ? "no audio" : "an Ogg Vorbis stream of unknown length");
        if (!OggStreamIsWhole(FSource))
            RaiseOggCut(FFileName, static_cast<std::uint64_t>(Frames),
                        static_cast<std::uint32_t>(First->rate));
        FFormat.Wave = true;
        FFormat.Kind = "Ogg Vorbis";
        FFormat.Format = TSampleFormat::Float;
        FFormat.Channels = static_cast<std::uint16_t>(First->channels);
        FFormat.SampleRate = static_cast<std::uint32_t>(First->rate);
        FFormat.BitsPerSample = 32;
        FFormat.BlockAlign = static_cast<std::uint16_t>(4 * First->channels);
        FFormat.Speakers = VorbisOrderSpeakers(FFormat.Channels);
        const auto Bytes = static_cast<std::uint64_t>(Frames) * FFormat.BlockAlign;
        if (Bytes > std::numeric_limits<std::uint32_t>::max())
            RefuseSource(FFileName, "more than 4 GiB of data");
        FFormat.DataSize = static_cast<std::uint32_t>(Bytes);
        // An old encoder's bug: granule positions that start too low (below zero, or below what
        // the first page holds), so that the length they give falls short of the audio by as
        // much. Such a stream is read to its real end instead, as players read it.
        if (StartIsClamped()) {
            FFormat.LengthKnown = false;
            FFormat.DataSize = std::numeric_limits<std::uint32_t>::max();
        }
    }

    // Whether the first audio page's granule position is below the samples its packets hold:
    // libvorbisfile then takes the stream's start as 0 and its length as short by the rest.
    bool StartIsClamped() {
        const vorbis_info *Info = ov_info(&FFile, 0);
        const std::int64_t Back = FSource.Position();
        if (!Info || Back < 0 || !FSource.Seek(0)) return false;
        constexpr std::uint32_t Room = 1 << 16;
        ogg_sync_state Sync;
        ogg_sync_init(&Sync);
        char *Buffer = ogg_sync_buffer(&Sync, Room);
        ogg_sync_wrote(&Sync, Buffer ? FSource.Read(Buffer, Room) : 0);
        FSource.Seek(static_cast<std::uint64_t>(Back));
        ogg_stream_state Stream{};
        bool Started = false, Clamped = false;
        int Headers = 0;
        long Last = 0;
        std::int64_t Samples = 0;
        ogg_page Page;
        while (ogg_sync_pageout(&Sync, &Page) == 1) {
            if (!Started) ogg_stream_init(&Stream, ogg_page_serialno(&Page)), Started = true;
            if (ogg_stream_pagein(&Stream, &Page) != 0) continue;  // another stream's page
            ogg_packet Packet;
            while (ogg_stream_packetout(&Stream, &Packet) == 1) {
                if (Headers < 3) {
                    ++Headers;
                    continue;
                }
                const long Block = vorbis_packet_blocksize(const_cast<vorbis_info *>(Info), &Packet);
                if (Block <= 0) continue;
                if (Last) Samples += (Last + Block) >> 2;
                Last = Block;
            }
            // The first page after the headers that ends a packet (-1: none ends there).
            const ogg_int64_t Granule = ogg_page_granulepos(&Page);
            if (Headers == 3 && Samples > 0 && Granule != -1) {
                // On the last page a lower position is the end's trim, which libvorbisfile keeps.
                Clamped = Granule < Samples && !ogg_page_eos(&Page);
                break;
            }
        }
        if (Started) ogg_stream_clear(&Stream);
        ogg_sync_clear(&Sync);
        return Clamped;
    }

    static TVorbisReader &Self(void *Data) { return *static_cast<TVorbisReader *>(Data); }
    static size_t ReadCallback(void *Buffer, size_t Size, size_t Count, void *Data) {
        const size_t Bytes = std::min<size_t>(Size * Count, 1 << 20);
        return Size ? Self(Data).FSource.Read(Buffer, static_cast<std::uint32_t>(Bytes)) / Size : 0;
    }
    static int SeekCallback(void *Data, ogg_int64_t Offset, int Whence) {
        return SeekFrom(Self(Data).FSource, Offset, Whence) ? 0 : -1;
    }
    static long TellCallback(void *Data) { return static_cast<long>(Self(Data).FSource.Position()); }

    TWaveSource &FSource;
    std::string FFileName;
    OggVorbis_File FFile{};
    int FLink = 0;
    std::uint32_t FGiven = 0;
    std::uint64_t FFrames = 0;
};

}  // namespace

std::unique_ptr<TAudioReader> MakeVorbisReader(TWaveSource &Source, const std::string &FileName) {
    return std::make_unique<TVorbisReader>(Source, FileName);
}
