#include "FileJob.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "AudioReader.h"
#include "Downmix.h"
#include "EncodeSettings.h"
#include "ExitStatus.h"
#include "LameCoder.h"
#include "OutputCheck.h"
#include "Rates.h"
#include "StandardOutput.h"
#include "Tags.h"
#include "TempFile.h"
#include "WriterClaim.h"

namespace {

const char *ModeName(TLameMode M) {
    switch (M) {
        case STEREO:
            return "stereo";
        case JSTEREO:
            return "joint";
        case DUALCHANNEL:
            return "dual";
        default:
            return "mono";
    }
}

// What -v says of a source of 3 to 8 channels: the layout it was mixed down from.
std::string DownmixNote(const TWaveFormat &F, TLameMode Mode) {
    if (!F.Wave || F.Channels <= 2) return "";
    const std::string Layout =
        F.Speakers.size() == F.Channels ? LayoutName(F.Speakers) : std::to_string(F.Channels) + " channels";
    return ", downmixed " + Layout + " to " + (Mode == MONO ? "mono" : "stereo");
}

// Names the file and the option as the user gave it, or the default the rate came from.
void WarnOfMovedBitrates(const Job &J, const EncodeSettings &S, const ConverterOptions &O,
                         const FileEvents &Events) {
    if (!Events.Warning) return;
    auto Check = [&](bool Given, const char *Option, const char *Default, std::uint32_t Kbps) {
        const std::uint32_t Carried = CarriedBitrate(S.Rate, Kbps);
        if (Carried == Kbps) return;
        const std::string What = Given ? std::string(Option) + " " + std::to_string(Kbps)
                                       : std::string(Default) + " " + std::to_string(Kbps) + " kbit/s";
        Events.Warning(J.Label + ": " + What + " is not available at " + std::to_string(S.Rate) + " Hz; " +
                       std::to_string(Carried) + " kbit/s is used");
    };
    Check(O.BitrateGiven, "--bitrate", "the default bit rate", S.Bitrate);
    if (O.VBR) Check(O.MaxBitrateGiven, "--max-bitrate", "the default maximum bit rate", O.MaxBitrate);
}

void Configure(TLameCoder &Coder, const EncodeSettings &S, const ConverterOptions &O) {
    auto Long = [](bool B) { return B ? LongTrue : LongFalse; };
    Coder.SetPrivate(Long(O.Private));
    Coder.SetCRC(Long(O.CRC));
    Coder.SetCopyright(Long(O.Copyright));
    Coder.SetOriginal(Long(O.Original));
    Coder.SetEnableVBR(Long(O.VBR));
    Coder.SetWriteVBRHeader(Long(O.InfoFrame));  // after EnableVBR, which sets it too
    Coder.SetSampleRate(S.Rate);
    Coder.SetMaxBitrate(O.MaxBitrate);
    Coder.SetBitrate(S.Bitrate);
    Coder.SetQuality(O.Quality);
    Coder.SetMode(S.Mode);
    Coder.SetVBRQuality(O.VBRQuality);
}

// The component's own texts for a failed read or write say neither which file nor why.
std::string Explained(const std::string &Message, int Error, const Job &J) {
    const std::string Target = J.Output == "-" ? "standard output" : J.Output;
    // An errno of 0 means the system gave no reason, so a general phrase stands in; a full disk
    // gives "cannot write song.mp3: No space left on device".
    if (Message == "Write Error" || Message == "Write error")
        return "cannot write " + Target + ": " + (Error ? std::strerror(Error) : "the write was refused");
    // The output's name refused the finished file (its folder gone or read-only, say).
    if (Message.rfind("Cannot create file \"", 0) == 0 && Error)
        return "cannot write " + Target + ": " + std::strerror(Error);
    if (Message == "Read Error")
        return "cannot read " + J.Label + ": the file ended before its data (cut during the run?)";
    // Other texts pass unchanged, as does a "Cannot create file" message without an errno.
    return Message;
}

const std::array<const char *, 4> ReplayGainNames = {"REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_PEAK",
                                                     "REPLAYGAIN_ALBUM_GAIN", "REPLAYGAIN_ALBUM_PEAK"};

void DropReplayGain(TTagFields &Tags, bool AlbumToo) {
    std::erase_if(Tags.UserText, [&](const auto &F) {
        for (std::size_t i = 0; i < (AlbumToo ? 4u : 2u); ++i)
            if (F.first == ReplayGainNames[i]) return true;
        return false;
    });
}

// The source's tags as the output should carry them: a track of an image takes the sheet's
// fields, and loudness values that no longer describe what is encoded are left out.
TTagFields SourceTagsFor(const Job &J, const ConverterOptions &O, const TWaveFormat &Format,
                         const EncodeSettings &S) {
    if (!O.Tags.FromWave) return {};
    TTagFields Tags = ReadSourceTags(J.Source, Format, O.Tags.SourceCharset);
    // Measured again; or the image's track values, which are of the whole image; or a source
    // encoded in another number of channels (stereo mixed down to mono plays about 3 dB quieter
    // than its values say, mono doubled into two channels 3 dB louder).
    const int Encoded = S.Mode == MONO ? 1 : 2;
    if (O.ReplayGain != ReplayGainMode::None || (Format.Wave && Format.Channels != Encoded))
        DropReplayGain(Tags, true);
    if (J.Track) {
        DropReplayGain(Tags, false);
        TakeTrackFields(Tags, *J.Track);
    }
    return Tags;
}

// Error: the system's error behind the failure, which tells whether a later try may pass.
FileResult Failure(std::string Message, double Seconds, int Error) {
    FileResult R{FileResult::Failed, std::move(Message), Seconds};
    R.Temporary = IsTemporaryError(Error);
    return R;
}

FileResult Convert(const Job &J, const ConverterOptions &O, const FileEvents &Events, bool Replace) {
    FileResult Result;
    errno = 0;
    try {
        const TWaveFormat Format = ReadAudioFile(J.Source);
        const EncodeSettings S = SettingsFor(Format, O);
        const double FrameBytes = Format.Wave ? Format.BlockAlign : 2.0 * O.RawChannels;
        const double Rate = Format.Wave ? Format.SampleRate : O.RawRate;
        Result.Seconds =
            Format.LengthKnown && FrameBytes > 0 && Rate > 0 ? Format.DataSize / FrameBytes / Rate : 0;
        if (J.Track) Result.Seconds = static_cast<double>(J.Track->Frames) / Rate;
        WarnOfMovedBitrates(J, S, O, Events);
        if (Events.Warning)
            for (const std::string &W : Format.Warnings) Events.Warning(J.Label + ": " + W);
        if (Events.Detail)
            Events.Detail(J.Label + ": " + std::to_string(S.Rate) + " Hz " + ModeName(S.Mode) + ", " +
                          std::to_string(CarriedBitrate(S.Rate, S.Bitrate)) + " kbit/s" +
                          (O.VBR ? " VBR" : "") + DownmixNote(Format, S.Mode));

        // Standard output gets a scratch file that the output replaces, then a copy of it.
        const std::unique_ptr<TTempFile> Stream =
            J.Output == "-" ? TTempFile::Scratch("brisola-cli-", "standard output") : nullptr;
        const std::string Shown = Stream ? "standard output" : J.Output;
        TagFields Tags = MergedTags(O.Tags, SourceTagsFor(J, O, Format, S));
        // What a later --skip-existing compares with its own.
        Tags.SetUserText(SettingsFrame, SettingsText(Format, O));
        TLameCoder Coder(nullptr);
        Configure(Coder, S, O);
        if (J.Track) Coder.SetSourceRange(J.Track->First, J.Track->Frames);
        std::optional<LoudnessMeter> Meter;
        if (O.ReplayGain != ReplayGainMode::None) {
            Meter.emplace(S.Mode == MONO ? 1 : 2, static_cast<std::uint32_t>(Rate), S.Rate);
            Coder.OnSamples = [&](const std::int16_t *Values, std::uint32_t Count, int, std::uint32_t) {
                Meter->Add(Values, Count);
            };
        }
        Coder.SetReplaceOutputs(Replace || Stream);
        Coder.SetRemoveStaleParts(false);  // done once for the whole plan, and reported
        TStringList Inputs, Outputs;
        Inputs.Add(J.Source);
        Outputs.Add(Stream ? Stream->Path() : J.Output);
        Coder.SetInputFiles(&Inputs);
        Coder.SetOutputFiles(&Outputs);
        bool Finished = false;
        Coder.OnProgress = [&](TObject *, std::uint16_t Percent) {
            if (Events.Progress) Events.Progress(Percent);
            if (Events.Interrupted && Events.Interrupted()) Coder.Stop();
        };
        // The tag goes into the temporary file, so that a tag that cannot be written leaves
        // no output and the old one as it was.
        Coder.OnOutputComplete = [&](TObject *, std::uint16_t, const std::string &Written) {
            if (Meter) {
                Result.Measured = Meter->Finish();
                if (Result.Measured->Silent() && Result.Measured->Peak == 0) {
                    if (Events.Warning) Events.Warning(J.Label + ": silent; no ReplayGain values written");
                } else if (Result.Measured->Silent()) {
                    // Audible, but no 400 ms block to measure above the gate: the peak is still true.
                    Tags.SetUserText("REPLAYGAIN_TRACK_PEAK", PeakText(Result.Measured->Peak));
                    if (Events.Warning)
                        Events.Warning(J.Label +
                                       ": no loudness measured (shorter than 0.4 s, or quieter than -70 LUFS "
                                       "throughout); only its true peak " +
                                       PeakText(Result.Measured->Peak) + " written, no gain");
                } else {
                    Tags.SetUserText("REPLAYGAIN_TRACK_GAIN", GainText(Result.Measured->Integrated));
                    Tags.SetUserText("REPLAYGAIN_TRACK_PEAK", PeakText(Result.Measured->Peak));
                    if (Events.Detail) {
                        char Lufs[32];
                        std::snprintf(Lufs, sizeof Lufs, "%.2f LUFS", Result.Measured->Integrated);
                        Events.Detail(J.Label + ": " + Lufs + ", gain " +
                                      GainText(Result.Measured->Integrated) + ", true peak " +
                                      PeakText(Result.Measured->Peak));
                    }
                }
            }
            WriteTags(Written, Tags, Shown, Events.Warning);
            struct stat Info {};
            if (::stat(Written.c_str(), &Info) == 0) Result.Bytes = static_cast<std::uint64_t>(Info.st_size);
        };
        Coder.OnEndProcess = [&](TObject *) { Finished = true; };
        errno = 0;
        try {
            Coder.Process();
        } catch (const EFileExists &) {
            // Another run (a share given the same file) was first; its output is complete.
            if (O.SkipExisting)
                return {FileResult::Skipped, "written meanwhile by another run", Result.Seconds};
            return {FileResult::Failed, J.Output + " exists; use --force to overwrite it", Result.Seconds};
        } catch (const std::exception &E) {
            const int Error = errno;
            return Failure(AsLabelled(Explained(E.what(), Error, J), J.Source, J.Label), Result.Seconds,
                           Error);
        }
        if (!Finished) return {FileResult::Stopped, "", Result.Seconds};
        // A source of unknown length: what the run read of it.
        if (!Format.LengthKnown && FrameBytes > 0 && Rate > 0)
            Result.Seconds = LameCoderState::BytesDone / FrameBytes / Rate;
        if (Stream) CopyToStandardOutput(Stream->Path());
    } catch (const std::exception &E) {
        const int Error = errno;
        return Failure(AsLabelled(E.what(), J.Source, J.Label), Result.Seconds, Error);
    }
    return Result;
}

}  // namespace

FileResult ConvertFile(const Job &J, const ConverterOptions &O, const FileEvents &Events) {
    const auto Began = std::chrono::steady_clock::now();
    // Held until the output is in place or given up, so that no other run encodes it meanwhile.
    std::optional<WriterClaim> Claim;
    if (J.Output != "-") {
        Claim.emplace(J.Output);
        if (Claim->Result() == WriterClaim::Busy) {
            FileResult Busy{FileResult::Busy, "another run is writing " + J.Output + " now"};
            Busy.Temporary = true;
            return Busy;
        }
    }
    // An output that exists counts only when it is a whole one of these settings; the plan has
    // looked before, and another run may have finished it since.
    std::string Again;
    struct stat Info {};
    if (O.SkipExisting && J.Output != "-" && ::stat(J.Output.c_str(), &Info) == 0) {
        Again = WhyNotDone(J.Output, J.Source, O, J.Track ? J.Track->Frames : 0);
        if (Again.empty()) return {FileResult::Skipped, "finished meanwhile by another run"};
    }
    FileResult R = Convert(J, O, Events, O.Force || !Again.empty());
    if (R.Kind == FileResult::Done && !Again.empty()) R.Message = "converted again: " + Again;
    // A folder turned read-only keeps the temporary file; the user must hear of it.
    for (const TLeftFile &Left : LeftTemporaries()) {
        R.Left.push_back(Left.Path);
        if (R.Kind == FileResult::Failed)
            R.Message += "; its incomplete file " + Left.Path + " could not be removed: " + Left.Reason;
    }
    ForgetLeftTemporaries();
    R.Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - Began).count();
    return R;
}
