// Ogg Vorbis through libvorbisfile, as 32-bit floats; a chain of streams is read when every
// link has the first one's rate and channels.
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <vector>

#include "Readers.h"

namespace {

// Decodes an Ogg Vorbis source to interleaved 32-bit floats. The constructor opens the library on
// callbacks that reach back into the object, then checks the stream and fills FFormat, so a reader
// that exists has passed those checks. When the first audio page's position is too low, the source
// is scanned, replacement header bytes are recorded and the library is opened a second time; from
// then on the read callback lays those bytes over what the source gives. Read then decodes until
// FFormat.DataSize bytes are given, and where the length is known an earlier end is an error.
class TVorbisReader final : public TAudioReader {
public:
    TVorbisReader(TWaveSource &Source, const std::string &FileName) : FSource(Source), FFileName(FileName) {
        // The callbacks already run during the open, with this object as their data, so FSource
        // has to be bound before it. The close callback is null because the source belongs to the
        // caller.
        const ov_callbacks Callbacks = {ReadCallback, SeekCallback, nullptr, TellCallback};
        if (ov_open_callbacks(this, &FFile, nullptr, 0, Callbacks) != 0)
            RefuseSource(FileName, "invalid or cut Ogg Vorbis stream");
        // A constructor that throws does not get its destructor run, so the opened FFile must be
        // cleared here.
        try {
            Start();
        } catch (...) {
            ov_clear(&FFile);
            throw;
        }
    }
    ~TVorbisReader() override { ov_clear(&FFile); }
    // libvorbisfile keeps a pointer to this object, so a copy's decoder would still read through
    // the first one.
    TVorbisReader(const TVorbisReader &) = delete;
    TVorbisReader &operator=(const TVorbisReader &) = delete;

    // Gives whole frames: with 8-byte frames and a Count of 100 it returns at most 96 and leaves
    // the last 4 bytes alone. It returns 0 at the end, or when Count is smaller than a frame.
    std::uint32_t Read(void *Buffer, std::uint32_t Count) override {
        auto *Out = static_cast<std::uint8_t *>(Buffer);
        const std::uint32_t FrameBytes = FFormat.BlockAlign;
        std::uint32_t Done = 0;
        while (Count - Done >= FrameBytes && FGiven < FFormat.DataSize) {
            float **Pcm = nullptr;
            // A request is a ceiling: the library may return fewer frames, and the loop then asks
            // again.
            const int Want = static_cast<int>(std::min<std::uint32_t>((Count - Done) / FrameBytes, 4096));
            const long Got = ov_read_float(&FFile, &Pcm, Want, &FLink);
            // libvorbisfile could carry on after a hole, but the lost samples would move all later
            // audio forward in time, so it ends the decode.
            if (Got == OV_HOLE || Got < 0)
                RaiseDecodeError(FFileName, "corrupt Ogg Vorbis data", FFrames, FFormat.SampleRate);
            if (Got == 0 && !FFormat.LengthKnown) break;  // its real end
            if (Got == 0)
                RaiseEarlyEnd(FFileName, FFormat.DataSize / FrameBytes, FFrames, FFormat.SampleRate);
            if (!FFormat.LengthKnown &&
                static_cast<std::uint64_t>(Got) * FrameBytes >= FFormat.DataSize - FGiven)
                RaiseDecodeError(FFileName, "more than 4 GiB of audio", FFrames, FFormat.SampleRate);
            // Holds the output to DataSize even if the decoder returns more: with 800 bytes left
            // and 8-byte frames, at most 100 frames are taken.
            const auto Frames =
                static_cast<std::uint32_t>(std::min<long>(Got, (FFormat.DataSize - FGiven) / FrameBytes));
            // The library gives one array per channel; they are woven into frames here, in the
            // library's own channel order.
            for (std::uint32_t i = 0; i < Frames; ++i)
                for (int c = 0; c < FFormat.Channels; ++c) Out = PutFloat(Out, Pcm[c][i]);
            Done += Frames * FrameBytes;
            FGiven += Frames * FrameBytes;
            FFrames += Frames;
        }
        return Done;
    }

private:
    // The repair comes first because it may reopen FFile; the format is filled from the final
    // state of the decoder.
    void Start() {
        // An old encoder's bug: granule positions that start too low (below zero, or below what
        // the first page holds). libvorbisfile would take the start as 0, drop the first page's
        // last packet and give a length short by the rest; read with every position of the
        // stream raised by what the first page lacks, it is a whole stream again.
        if (const std::int64_t Lack = StartLack(); Lack > 0 && RaisePositions(Lack)) {
            // The patches are in place by now, so this second open reads the raised positions
            // through ReadCallback. It needs the source back at its start.
            ov_clear(&FFile);
            const ov_callbacks Callbacks = {ReadCallback, SeekCallback, nullptr, TellCallback};
            if (!FSource.Seek(0) || ov_open_callbacks(this, &FFile, nullptr, 0, Callbacks) != 0) {
                FFile = {};  // cleared already; what the failed open left is its own
                RefuseSource(FFileName, "invalid or cut Ogg Vorbis stream");
            }
        }
        // Fetched after the possible reopening, since ov_clear frees the info that an earlier
        // pointer would refer to.
        const vorbis_info *First = ov_info(&FFile, 0);
        if (!First) RefuseSource(FFileName, "invalid Ogg Vorbis stream");
        // Link 0 is the reference, so the walk starts at 1, which the messages call chained stream
        // 2. One FFormat describes the whole output, so a link that differs cannot be expressed.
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
        // A negative channel count becomes 0 before the cast, as it would otherwise turn into a
        // huge unsigned number.
        CheckSourceLayout(
            FFileName, static_cast<std::uint32_t>(std::max(First->channels, 0)),
            static_cast<std::uint32_t>(std::clamp<long>(First->rate, 0, 0xFFFFFFFF)));  // as stored: 32 bits
        // With -1 the total covers all links together; a negative result is the library's error
        // value, not a count.
        const ogg_int64_t Frames = ov_pcm_total(&FFile, -1);
        if (Frames <= 0)
            RefuseSource(FFileName, Frames == 0 ? "no audio" : "an Ogg Vorbis stream of unknown length");
        // These two checks read FSource directly, so they see the stored bytes and not the
        // patches. They follow the total and the layout check because their messages use the frame
        // count or the rate.
        if (!OggStreamIsWhole(FSource))
            RaiseOggCut(FFileName, static_cast<std::uint64_t>(Frames),
                        static_cast<std::uint32_t>(First->rate));
        if (const auto End = OggSerialRestart(FSource))
            RaiseOggSerialRestart(FFileName, static_cast<std::uint64_t>(*End),
                                  static_cast<std::uint32_t>(First->rate));
        FFormat.Wave = true;
        FFormat.Kind = "Ogg Vorbis";
        FFormat.Format = TSampleFormat::Float;
        FFormat.Channels = static_cast<std::uint16_t>(First->channels);
        FFormat.SampleRate = static_cast<std::uint32_t>(First->rate);
        FFormat.BitsPerSample = 32;
        FFormat.BlockAlign = static_cast<std::uint16_t>(4 * First->channels);
        // Must describe the order in which Read interleaves, which is the library's and not that
        // of a WAVE file.
        FFormat.Speakers = VorbisOrderSpeakers(FFormat.Channels);
        // Multiplied in 64 bits so that the limit below can be tested: stereo takes 8 bytes a
        // frame, so 536,870,911 frames still fit, about 3 hours 22 minutes at 44.1 kHz.
        const auto Bytes = static_cast<std::uint64_t>(Frames) * FFormat.BlockAlign;
        if (Bytes > std::numeric_limits<std::uint32_t>::max())
            RefuseSource(FFileName, "more than 4 GiB of data");
        FFormat.DataSize = static_cast<std::uint32_t>(Bytes);
    }

    // Every page of the first stream whose position is given: its header with the position
    // raised by Lack and the checksum made again, to be read in place of the stored one.
    bool RaisePositions(std::int64_t Lack) {
        // The open decoder has its own idea of where the source stands, so the position is
        // restored after the scan. On a false return FPatches is unchanged and that decoder stays
        // in use.
        const std::int64_t Back = FSource.Position();
        if (Back < 0 || !FSource.Seek(0)) return false;
        ogg_sync_state Sync;
        ogg_sync_init(&Sync);
        std::vector<TPatch> Patches;
        // The file offset of the next byte not yet parsed. It must advance over skipped bytes as
        // well as pages, or the patches would land in the wrong place.
        std::uint64_t At = 0;
        long Serial = 0;
        bool Serialed = false, Whole = true;
        for (bool More = true; More;) {
            ogg_page Page;
            // The result has three meanings: 0 asks for more data, a negative number counts bytes
            // skipped to find a page, and a positive one is the page's length.
            const long Got = ogg_sync_pageseek(&Sync, &Page);
            if (Got == 0) {
                char *Buffer = ogg_sync_buffer(&Sync, 1 << 16);
                const std::uint32_t Read = Buffer ? FSource.Read(Buffer, 1 << 16) : 0;
                ogg_sync_wrote(&Sync, static_cast<long>(Read));
                More = Read > 0;
                continue;
            }
            if (Got < 0) {
                At += static_cast<std::uint64_t>(-Got);
                continue;
            }
            // The first page's serial number picks the stream to raise; pages with another serial
            // keep their stored positions.
            if (!Serialed) Serial = ogg_page_serialno(&Page), Serialed = true;
            const ogg_int64_t Granule = ogg_page_granulepos(&Page);
            // A position of -1 says that no packet ends on the page, so there is nothing to raise.
            // The length test covers the copy of header bytes 6 to 25 below.
            if (ogg_page_serialno(&Page) == Serial && Granule != -1 && Page.header_len >= 26) {
                if (Granule > std::numeric_limits<std::int64_t>::max() - Lack) Whole = false;
                TPatch P{At + 6, {}};
                std::vector<unsigned char> Header(Page.header, Page.header + Page.header_len);
                // The position is stored low byte first: 1152 raised by 448 is 1600, or 0x640, so
                // the bytes become 40 06 and six zeros.
                for (int I = 0; I < 8; ++I)
                    Header[6 + static_cast<std::size_t>(I)] =
                        static_cast<unsigned char>((Granule + Lack) >> (8 * I));
                // The checksum covers header and body, so the changed header is paired with the
                // page's own body; without a new checksum the library would reject the page.
                ogg_page Copy{Header.data(), Page.header_len, Page.body, Page.body_len};
                ogg_page_checksum_set(&Copy);
                std::copy(Header.begin() + 6, Header.begin() + 26, P.Bytes.begin());
                Patches.push_back(P);
            }
            At += static_cast<std::uint64_t>(Got);
        }
        ogg_sync_clear(&Sync);
        FSource.Seek(static_cast<std::uint64_t>(Back));
        // One position that cannot be raised drops the whole set, since a stream raised in part
        // would have a jump in its positions.
        if (!Whole || Patches.empty()) return false;
        FPatches = std::move(Patches);
        return true;
    }

    // How far the first audio page's granule position is below the samples its packets hold
    // (0 when it is not).
    std::int64_t StartLack() {
        const vorbis_info *Info = ov_info(&FFile, 0);
        const std::int64_t Back = FSource.Position();
        if (!Info || Back < 0 || !FSource.Seek(0)) return 0;
        // Just this much of the file's start is examined. If no audio page can be judged within
        // it, the result is 0 and the stream is read as stored.
        constexpr std::uint32_t Room = 1 << 16;
        ogg_sync_state Sync;
        ogg_sync_init(&Sync);
        char *Buffer = ogg_sync_buffer(&Sync, Room);
        ogg_sync_wrote(&Sync, Buffer ? FSource.Read(Buffer, Room) : 0);
        FSource.Seek(static_cast<std::uint64_t>(Back));
        ogg_stream_state Stream{};
        bool Started = false;
        std::int64_t Lack = 0;
        int Headers = 0;
        long Last = 0;
        std::int64_t Samples = 0;
        ogg_page Page;
        while (ogg_sync_pageout(&Sync, &Page) == 1) {
            if (!Started) ogg_stream_init(&Stream, ogg_page_serialno(&Page)), Started = true;
            if (ogg_stream_pagein(&Stream, &Page) != 0) continue;  // another stream's page
            ogg_packet Packet;
            while (ogg_stream_packetout(&Stream, &Packet) == 1) {
                // A Vorbis stream opens with three header packets, which hold no samples.
                if (Headers < 3) {
                    ++Headers;
                    continue;
                }
                const long Block = vorbis_packet_blocksize(const_cast<vorbis_info *>(Info), &Packet);
                if (Block <= 0) continue;
                // A packet completes a quarter of the previous and present block sizes together,
                // and the first one completes nothing. Blocks of 256, 2048 and 2048 give 576 +
                // 1024 = 1600 samples; a page position of 1152 then means a lack of 448.
                if (Last) Samples += (Last + Block) >> 2;
                Last = Block;
            }
            // The first page after the headers that ends a packet (-1: none ends there).
            const ogg_int64_t Granule = ogg_page_granulepos(&Page);
            // Samples runs on over pages passed by here, because a position counts from the
            // stream's start and not from its page.
            if (Headers == 3 && Samples > 0 && Granule != -1) {
                // On the last page a lower position is the end's trim, which libvorbisfile keeps.
                if (Granule < Samples && !ogg_page_eos(&Page)) Lack = Samples - Granule;
                break;
            }
        }
        if (Started) ogg_stream_clear(&Stream);
        ogg_sync_clear(&Sync);
        return Lack;
    }

    static TVorbisReader &Self(void *Data) { return *static_cast<TVorbisReader *>(Data); }
    // Works like fread, returning whole items, and may give less than asked: the cap keeps the
    // count within the source's 32-bit size. A patch may overlap the read in part: with one for
    // bytes 4006 to 4025 and a read from 4010, its last 16 bytes go to the buffer's start.
    static size_t ReadCallback(void *Buffer, size_t Size, size_t Count, void *Data) {
        const size_t Bytes = std::min<size_t>(Size * Count, 1 << 20);
        if (!Size) return 0;
        TVorbisReader &R = Self(Data);
        // Taken before the read, which moves the position; the patches are placed relative to it.
        const std::int64_t From = R.FSource.Position();
        const std::uint32_t Got = R.FSource.Read(Buffer, static_cast<std::uint32_t>(Bytes));
        if (From >= 0)
            for (const TPatch &P : R.FPatches) {
                const auto Start = static_cast<std::uint64_t>(From);
                const std::uint64_t Begin = std::max(Start, P.At),
                                    End = std::min(Start + Got, P.At + P.Bytes.size());
                if (Begin < End)
                    std::memcpy(static_cast<char *>(Buffer) + (Begin - Start),
                                P.Bytes.data() + (Begin - P.At), End - Begin);
            }
        return Got / Size;
    }
    // Returns 0 for success and -1 for failure, as fseek does.
    static int SeekCallback(void *Data, ogg_int64_t Offset, int Whence) {
        return SeekFrom(Self(Data).FSource, Offset, Whence) ? 0 : -1;
    }
    static long TellCallback(void *Data) { return static_cast<long>(Self(Data).FSource.Position()); }

    // Not owned: the source must outlive the reader.
    TWaveSource &FSource;
    std::string FFileName;
    OggVorbis_File FFile{};
    int FLink = 0;
    // Bytes handed out, kept at or below DataSize; FFrames counts the same progress in frames, for
    // the error messages.
    std::uint32_t FGiven = 0;
    std::uint64_t FFrames = 0;
    struct TPatch {
        std::uint64_t At;                     // in the file
        std::array<unsigned char, 20> Bytes;  // a page header's position, serial, sequence and checksum
    };
    std::vector<TPatch> FPatches;  // read in place of the stored bytes
};

}  // namespace

// Has the shape of TReaderOpener, so a signature row can point to it.
std::unique_ptr<TAudioReader> MakeVorbisReader(TWaveSource &Source, const std::string &FileName) {
    return std::make_unique<TVorbisReader>(Source, FileName);
}
