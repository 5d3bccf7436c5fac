/*
 * Turns the command line into ConverterOptions, or throws UsageError with the reason. Describe
 * ties each option to a field of a Parsed; CLI11 fills those fields, ParseOptions converts the
 * ones that arrive as text, and Check then refuses values and combinations that cannot work
 * together. Check comes last because it compares converted values such as the mode, the share and
 * the name template. UsageText builds the same parser only to print its help, so both show one set
 * of options.
 */
#include "Options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <map>

#include "Id3Timestamp.h"
#include "Rates.h"
#include "SourceTags.h"

namespace {

// The keys must stay the same as the IsMember list of --mode: ParseOptions looks the value up with
// at(), which throws an exception that is no UsageError for a key it lacks.
const std::map<std::string, TLameMode> Modes = {
    {"stereo", STEREO}, {"joint", JSTEREO}, {"dual", DUALCHANNEL}, {"mono", MONO}};
// Tied in the same way to the list of --quality.
const std::map<std::string, MPEG_QUALITY> Qualities = {
    {"high", HIGH_QUALITY}, {"normal", NORMAL_QUALITY}, {"low", LOW_QUALITY}, {"voice", VOICE_QUALITY}};

// Holds what CLI11 parses into before it becomes ConverterOptions.
struct Parsed {
    // Options whose value needs no conversion are written straight into this; the fields below
    // wait for ParseOptions or Check.
    ConverterOptions O;
    // Stays empty when --mode is absent, and O.Mode is then left alone, so that the default can
    // depend on the number of channels.
    std::string Mode;
    // Needs a valid default, because it is looked up in Qualities whether or not the option was
    // given.
    std::string Quality = "high";
    // The 0 is never copied: Check takes this value over only when --sample-rate was given, which
    // keeps "not given" apart from any rate.
    std::uint32_t SampleRate = 0;
    // Flags can only switch something on, so the negative ones are held here and turned round into
    // InfoFrame and FromWave.
    bool NoInfoFrame = false, NoWaveTags = false;
    std::string Title, Artist, Album, Year, Track, Genre, Comment;
    std::vector<std::string> FreeTags;
    std::string SourceCharset = "auto";
    std::string Shard;
    // Empty means that nothing is measured; ParseOptions maps it to ReplayGainMode::None.
    std::string ReplayGain;
    std::string Name, NameCharset = "linux";
};

constexpr const char *Description =
    "Converts audio files (WAVE, RIFX, AIFF, AIFF-C, FLAC, Ogg FLAC, Ogg Vorbis, Opus; told by their "
    "content) and raw 16-bit PCM into MP3 files, with their tags.";

// The options added since the last call form a group of the help text.
void Grouped(CLI::App &App, const char *Name) {
    // "Options" is the group CLI11 gives a new option, so only those not yet claimed by an earlier
    // call are moved. A new option therefore belongs above the call that names its group.
    for (CLI::Option *Option : App.get_options())
        if (Option->get_group() == "Options") Option->group(Name);
}

// CLI11 keeps references to the fields of P, so P has to live as long as App is used for parsing.
// Defaults are whatever the fields hold beforehand; the help text repeats them by hand and has to
// be changed along with them.
void Describe(CLI::App &App, Parsed &P) {
    ConverterOptions &O = P.O;
    // Set before the first call of Grouped, so that the help flag is listed under General with the
    // others.
    App.set_help_flag("-h,--help", "show this text");
    App.add_flag("-V,--version", O.Version, "show the program's and the encoder library's version");
    App.add_flag("-q,--quiet", O.Quiet, "no progress, no total, no warnings; errors only");
    App.add_flag("-v,--verbose", O.Verbose, "the settings each file is encoded with");

    App.add_flag("--stop-on-error", O.StopOnError, "stop at the first file that fails");
    App.add_option("-j,--jobs", O.Jobs,
                   "files converted at the same time (default: one per CPU this process may use: its "
                   "affinity, its cgroup's CPU quota)")
        ->check(CLI::Range(1u, 1024u));
    Grouped(App, "General");
    // The range is not tested by the parser: Check compares the value with the list of bit rates,
    // so that the message can name them all.
    App.add_option("--bitrate", O.Bitrate,
                   "bit rate in kbit/s, one of " + ListOf(AnyBitrates()) +
                       " (up to 160 at 24 kHz and below, from 32 above); the minimum with --vbr "
                       "(default 192, with --vbr 32; for a source below 16 kHz without --sample-rate, 32 "
                       "for one channel and 64 for two)");
    App.add_option("--max-bitrate", O.MaxBitrate, "maximum bit rate in kbit/s with --vbr (default 320)");
    App.add_flag("--vbr", O.VBR, "variable bit rate");
    App.add_option("--vbr-quality", O.VBRQuality, "0 (best) to 9 (smallest files) with --vbr (default 0)")
        ->check(CLI::Range(0, 9));
    // Goes to Parsed and not to O, whose SampleRate is optional and must stay empty without the
    // option.
    App.add_option("--sample-rate", P.SampleRate,
                   "sample rate of the MP3 in Hz, one of the six: " + ListOf(SampleRates()) +
                       " (default: the source's own when it is one of them, else the lowest of them above "
                       "it, 48000 above 48 kHz)");
    App.add_option("--mode", P.Mode,
                   "stereo, joint, dual or mono (default joint for two channels, mono for one)")
        ->check(CLI::IsMember({"stereo", "joint", "dual", "mono"}));
    App.add_option("--quality", P.Quality,
                   "the preset: high (the best), normal (faster), low (fastest) or voice (speech, to 11 kHz) "
                   "(default high)")
        ->check(CLI::IsMember({"high", "normal", "low", "voice"}));
    App.add_flag("--copyright", O.Copyright, "set the copyright bit");
    App.add_flag("--original", O.Original, "set the original bit");
    App.add_flag("--crc", O.CRC, "protect each frame with a CRC");
    App.add_flag("--private", O.Private, "set the private bit");
    App.add_flag("--no-info-frame", P.NoInfoFrame,
                 "no Info/Xing frame (delay, padding, length) at the start");

    Grouped(App, "Encoder");
    App.add_flag("--raw", O.Raw, "the inputs are headerless 16-bit little-endian PCM");
    App.add_option("--raw-rate", O.RawRate,
                   "sample rate of raw input in Hz, one of " + ListOf(SampleRates()) + " (default 44100)");
    App.add_option("--raw-channels", O.RawChannels, "channels of raw input, 1 or 2 (default 2)")
        ->check(CLI::Range(1, 2));

    App.add_flag("-r,--recursive", O.Recursive, "convert the audio files in folders, keeping the tree");
    App.add_option("--files-from", O.FilesFrom,
                   "also convert the files named in FILE, one a line; - is standard input");
    App.add_flag("-0,--null", O.NullSeparated, "the names in --files-from end with NUL (find -print0)");
    Grouped(App, "Input");
    App.add_option("-o,--output", O.Output,
                   "the output of a single input; - is standard output, never a terminal (default: beside "
                   "the source, its extension replaced by .mp3)");
    App.add_option("--output-dir", O.OutputDir,
                   "the folder of the outputs (created if missing; default: each source's own folder)");
    App.add_option(
        "--base", O.Base,
        "with --output-dir: each output keeps its source's path below BASE (an archive into a tree "
        "of its own); a source outside BASE is a usage error");
    App.add_flag("-f,--force", O.Force, "overwrite existing outputs");
    // Kept as text: the template is parsed in ParseOptions, where its exception can be turned into
    // a usage error.
    App.add_option("--name", P.Name,
                   "name each output from its tags below --output-dir or its source's folder, e.g. "
                   "'{albumartist|artist}/{album}/{tracknumber:02} {title}': fields by their Vorbis comment "
                   "names, | the next field when one is empty, :02 zero padding, {stem} the source's name "
                   "without its extension");
    App.add_option("--name-charset", P.NameCharset,
                   "linux or windows: the characters --name replaces (default linux: / and control "
                   "characters; windows also < > : \" \\ | ? *, a trailing dot or space, CON, COM1...)")
        ->check(CLI::IsMember({"linux", "windows"}));
    App.add_option("--playlist", O.Playlist,
                   "write an M3U8 playlist of the outputs made, in order, with paths relative to its folder");

    Grouped(App, "Output");
    App.add_option("--title", P.Title, "tag: title");
    App.add_option("--artist", P.Artist, "tag: artist");
    App.add_option("--album", P.Album, "tag: album");
    App.add_option("--year", P.Year, "tag: year or date (yyyy, yyyy-MM-dd or yyyy-MM-ddTHH:mm:ss)");
    App.add_option("--track", P.Track, "tag: track number");
    App.add_option("--genre", P.Genre, "tag: genre");
    App.add_option("--comment", P.Comment, "tag: comment");
    App.add_flag("--id3v1", O.Tags.Id3v1, "add an ID3v1 copy of the tag at the end");
    App.add_flag("--no-wave-tags", P.NoWaveTags, "do not carry the source's own tags over");
    // An option that fills a vector would otherwise also swallow the arguments after it. With
    // extra arguments off, "-T TITLE=x song.wav" leaves song.wav to FILE, and several tags need
    // several -T.
    App.add_option(
           "-T,--tag", P.FreeTags,
           "NAME=VALUE: a field by its Vorbis comment name (TITLE, ALBUMARTIST, COMPOSER, "
           "DISCNUMBER...), any other name as a TXXX frame; may be repeated, a name given twice gets both "
           "values")
        ->allow_extra_args(false);
    App.add_option("--picture", O.Tags.Picture, "FILE: a JPEG or PNG image as the front cover");
    App.add_option("--source-charset", P.SourceCharset,
                   "auto, utf-8, cp1251 or latin1: the encoding of a WAVE file's INFO text (default "
                   "auto: UTF-8 when valid, else CP1251 when it reads as Cyrillic, else Latin-1)")
        ->check(CLI::IsMember({"auto", "utf-8", "cp1251", "latin1"}));

    App.add_option("--replaygain", P.ReplayGain,
                   "track or album: measure the loudness (EBU R128) of what is encoded and write its "
                   "ReplayGain 2.0 gain to -18 LUFS and true peak; album adds the values of all files of "
                   "one source folder converted together")
        ->check(CLI::IsMember({"track", "album"}));
    App.add_flag("--no-cue", O.NoCue,
                 "convert a disc image as one file, not as the tracks of its CUE sheet (a .cue file "
                 "beside it, or the FLAC file's own)");
    Grouped(App, "Tags");
    // Has no check of its own here; ParseShare reads both forms and words the error.
    App.add_option("--shard", P.Shard,
                   "K/N: convert share K of N (the sorted inputs, each once; input i, from 0, is in "
                   "share i mod N + 1); auto: the Slurm array task's share");
    App.add_flag("--skip-existing", O.SkipExisting,
                 "an input whose output is a finished one (a whole MP3 of these settings, not older than its "
                 "source) counts as done; any other output is converted again");
    App.add_option("--report", O.Report,
                   "append one JSON line per input to FILE, as each ends; {task} in FILE is the Slurm array "
                   "task (else the share's number), {host} the host");
    // Ends at 125 because shells give the statuses from 126 up meanings of their own, such as a
    // command not found or a death by signal.
    App.add_option("--failed-exit", O.FailedExit,
                   "the exit status when every failure is for good, the file unreadable or not encodable "
                   "(default 1; 0 lets an engine that stops at any failure go on)")
        ->check(CLI::Range(0, 125));
    // Takes one report each time for the same reason as --tag: the inputs that follow must not be
    // read as reports.
    App.add_option("--retry-from", O.RetryFrom,
                   "also convert the sources whose last line in REPORT says they may pass when run again "
                   "(retry, busy, stopped); may be repeated")
        ->allow_extra_args(false);
    App.add_flag("--summary", O.Summary,
                 "count the reports named as FILEs instead (the last line of each source wins): files, "
                 "hours and bytes by status, the failures with their reasons; converts nothing");
    App.add_flag("--json", O.Json, "with --summary: one JSON object");
    App.add_flag("--dry-run", O.DryRun,
                 "show each input of the share, its output and what would happen (convert, skip, busy, "
                 "refuse), and the jobs; nothing is written");
    Grouped(App, "Batch");
    // The positional argument, added after the last call of Grouped, so it stays out of the named
    // groups.
    App.add_option("FILE", O.Files, "audio files (raw PCM with --raw); - is standard input");
    App.footer(R"(
Each output lies beside its source, its extension replaced by .mp3 (song.wav gives song.mp3,
readme gives readme.mp3), unless -o or --output-dir says otherwise. It is written to a
temporary file in the same folder, tagged, read back, synced to disk and renamed into place
only when complete; an existing output is kept unless --force, and stays as it was until the
new one replaces it whole.

Ctrl-C, SIGTERM, SIGHUP or SIGQUIT stops every job after the chunk in hand, however often it
comes; nothing incomplete is left under an output's name, and the last line names any
temporary file that could not be removed. A second Ctrl-C ends the program at once. A temporary file whose writer is gone (killed, or its machine dead) is
removed by the next run that writes that output.

A FLAC or WAVE disc image with a CUE sheet (a .cue file beside it naming it, or the FLAC
file's CUESHEET comment or block) becomes one gapless MP3 per track, "NN Title.mp3" beside
it or below --output-dir, cut at each INDEX 01 (a gap is the end of the track before it) and
tagged from the sheet; --no-cue converts it whole. A .cue file given stands for its image.

ReplayGain: --replaygain album measures the files of one source folder (the tracks of one
image) as an album and adds its values to each once the album's last file is done; an album
with a file that failed keeps its track values only.

Shares: with --shard the inputs (arguments, the files below -r folders, --files-from) are
sorted by name in byte order, each once; input i, counted from 0, belongs to share
i mod N + 1. The same list gives the same shares on every machine, and the N shares cover
it once.

Exit status: 0 when every file was converted or (--skip-existing) already was; 1 when files
failed for good (unreadable, not encodable, collisions; --failed-exit changes it); 75 when any
file may pass when run again (no space, an I/O error, another run writing its output, a
report that could not be written): run again later; 2 on a bad command line; 130 when stopped.)");
}

// What each option's value is called in the help text, instead of the parser's types and checks.
const std::map<std::string, std::string> Metavars = {{"--jobs", "N"},
                                                     {"--bitrate", "KBPS"},
                                                     {"--max-bitrate", "KBPS"},
                                                     {"--vbr-quality", "0-9"},
                                                     {"--sample-rate", "HZ"},
                                                     {"--mode", "MODE"},
                                                     {"--quality", "PRESET"},
                                                     {"--raw-rate", "HZ"},
                                                     {"--raw-channels", "1|2"},
                                                     {"--files-from", "FILE"},
                                                     {"--output", "FILE"},
                                                     {"--output-dir", "DIR"},
                                                     {"--base", "BASE"},
                                                     {"--shard", "K/N|auto"},
                                                     {"--report", "FILE"},
                                                     {"--failed-exit", "N"},
                                                     {"--retry-from", "REPORT"},
                                                     {"FILE", "..."},
                                                     {"--replaygain", "track|album"},
                                                     {"--name", "TEMPLATE"},
                                                     {"--name-charset", "linux|windows"},
                                                     {"--playlist", "FILE.m3u8"}};

// Must run after Describe, since it goes through the options that exist by then. An option without
// an entry in Metavars shows as TEXT, so a forgotten entry spoils only the help, not the parsing.
void NameValues(CLI::App &App) {
    for (CLI::Option *Option : App.get_options()) {
        if (Option->get_items_expected_max() == 0) continue;  // a flag
        // The table is keyed by the first long name, so "-j,--jobs" is found as "--jobs"; the
        // positional has no long name and is found as "FILE".
        const std::string Name =
            Option->get_lnames().empty() ? Option->get_name() : "--" + Option->get_lnames().front();
        const auto Found = Metavars.find(Name);
        Option->option_text(Found != Metavars.end() ? Found->second : "TEXT");
    }
}

// Tells an option that is absent from one given an empty value: --title "" yields an empty string,
// not nullopt, so the two can be treated differently later.
std::optional<std::string> Given(const CLI::App &App, const char *Name, const std::string &Value) {
    return App.count(Name) > 0 ? std::optional<std::string>(Value) : std::nullopt;
}

// What the library cannot do, refused before any file is touched.
void Check(const CLI::App &App, ConverterOptions &O, const Parsed &P) {
    // Bitrate and MaxBitrate hold their defaults when the options are absent, so the values alone
    // cannot show whether the user chose them.
    O.BitrateGiven = App.count("--bitrate") > 0;
    O.MaxBitrateGiven = App.count("--max-bitrate") > 0;
    if (App.count("--sample-rate") > 0) {
        if (!IsSampleRate(P.SampleRate))
            throw UsageError("--sample-rate " + std::to_string(P.SampleRate) +
                             " cannot be encoded; the sample " + "rates are " + ListOf(SampleRates()));
        // Has to be set before the test of raw input below, which compares it with the raw rate.
        O.SampleRate = P.SampleRate;
    }
    // Both values are tested even when they are defaults. This asks only whether some MP3 stream
    // has the bit rate, not whether it goes with the sample rate chosen.
    for (const auto &[Name, Value] :
         {std::pair{"--bitrate", O.Bitrate}, std::pair{"--max-bitrate", O.MaxBitrate}})
        if (!IsAnyBitrate(Value))
            throw UsageError(std::string(Name) + " " + std::to_string(Value) +
                             " is no MP3 bit rate; the bit " + "rates are " + ListOf(AnyBitrates()) +
                             " kbit/s");
    if (O.Raw) {
        // Raw data is not resampled: the settings describe it.
        if (!IsSampleRate(O.RawRate))
            throw UsageError("--raw-rate " + std::to_string(O.RawRate) +
                             " cannot be encoded; the sample rates " + "are " + ListOf(SampleRates()));
        // RawRate counts with its default too: --raw --sample-rate 48000 without --raw-rate is
        // refused, because the raw rate is then 44100.
        if (O.SampleRate && *O.SampleRate != O.RawRate)
            throw UsageError("raw input is not resampled: --sample-rate must equal --raw-rate");
        // Refuses a mismatch in either direction: one channel with a mode other than mono, or two
        // channels with mono. Without --mode there is nothing to contradict.
        if (O.Mode && (*O.Mode == MONO) != (O.RawChannels == 1))
            throw UsageError(O.RawChannels == 1
                                 ? "raw input of one channel needs --mode mono"
                                 : "raw input of two channels cannot be encoded with --mode mono");
    }
    // With --summary the FILE arguments are reports, not audio, so this branch has its own rules
    // and returns before those on inputs and outputs.
    if (O.Summary) {
        if (O.Files.empty()) throw UsageError("--summary needs the reports to count");
        if (!O.FilesFrom.empty() || !O.RetryFrom.empty() || !O.Report.empty())
            throw UsageError(
                "--summary reads reports and converts nothing; it takes no --files-from, "
                "--retry-from or --report");
        return;
    }
    // Reached only without --summary, so any --json here has nothing to describe.
    if (O.Json) throw UsageError("--json describes the output of --summary");
    if (!O.Base.empty() && O.OutputDir.empty()) throw UsageError("--base needs --output-dir");
    // The version can be asked for without inputs. A list or an earlier report counts as a source
    // of inputs; whether it names any is not known yet.
    if (!O.Help && !O.Version && O.Files.empty() && O.FilesFrom.empty() && O.RetryFrom.empty())
        throw UsageError("no input files");
    if (!O.Output.empty() && !O.OutputDir.empty()) throw UsageError("-o and --output-dir exclude each other");
    // No FILE at all is refused as well, so a list from --files-from alone cannot go with -o. A
    // folder with -r is one argument but may hold many files.
    if (!O.Output.empty() && (O.Files.size() != 1 || O.Recursive))
        throw UsageError("-o names the output of one input; use --output-dir for many");
    // Each "-" among the files counts, and the list read from standard input counts as one more:
    // "-" together with --files-from - makes 2.
    if (std::count(O.Files.begin(), O.Files.end(), "-") + (O.FilesFrom == "-") > 1)
        throw UsageError("standard input (-) can be read once");
    if (O.NullSeparated && O.FilesFrom.empty()) throw UsageError("-0 describes the list of --files-from");
    if (O.SkipExisting && O.Force) throw UsageError("--skip-existing and --force exclude each other");
    // An album's gain is written once its last file is done, so whatever leaves files out of the
    // run, or makes an output impossible to rewrite, has to be refused here.
    if (O.ReplayGain == ReplayGainMode::Album) {
        // The album's values need all of its files measured by this run, and its outputs to stay.
        if (!O.Shard.Whole())
            throw UsageError("--replaygain album measures whole folders; it excludes --shard");
        if (O.SkipExisting)
            throw UsageError("--replaygain album measures whole folders; it excludes --skip-existing");
        if (O.WritesStandardOutput())
            throw UsageError(
                "--replaygain album rewrites the outputs' tags; it cannot write to standard output");
    }
    if (O.Name && !O.Output.empty()) throw UsageError("-o and --name exclude each other");
    // Standard input is refused even though -o is already excluded above: without -o its MP3 goes
    // to standard output, which has no name to build.
    if (O.Name && std::count(O.Files.begin(), O.Files.end(), "-") > 0)
        throw UsageError("--name names files from their tags; standard input goes to standard output or -o");
    // Covers both -o - and a "-" input without an output, since WritesStandardOutput answers for
    // the two.
    if (!O.Playlist.empty() && O.WritesStandardOutput())
        throw UsageError("--playlist lists files; an MP3 on standard output has no name to list");
    if (!O.Playlist.empty() && !O.Shard.Whole())
        throw UsageError("--playlist lists the outputs of one run; a share of --shard has only its own");
    // Shares are cut from a sorted list of names that each machine can build again; a stream
    // exists only where it is piped in.
    if (!O.Shard.Whole() && std::count(O.Files.begin(), O.Files.end(), "-") > 0)
        throw UsageError("standard input cannot be shared out; --shard needs files");
}

// A date given on the command line goes into the tag as a timestamp, or is refused.
void CheckDates(const TagOptions &T) {
    // Given is the option as the user typed it, for the message. An empty value passes, as it
    // holds no date to be wrong.
    auto Check = [](const std::string &Given, const std::string &Value) {
        if (!Value.empty() && !Id3Timestamp(Value))
            throw UsageError(Given +
                             " is no date; give yyyy, yyyy-MM-dd or yyyy-MM-ddTHH:mm:ss (a time zone "
                             "may follow)");
    };
    if (T.Year) Check("--year " + *T.Year, *T.Year);
    // Asks which frame the name maps to instead of comparing names, so every field name that ends
    // up in TDRC is held to the same format as --year.
    for (const auto &[Name, Value] : T.Free)
        if (FrameForComment(Name) == "TDRC") Check("-T " + Name + "=" + Value, Value);
}

// A count in decimal digits only, at most a million.
std::optional<unsigned> Count(const std::string &Text) {
    // from_chars skips no spaces and takes no plus sign, and a minus fails for an unsigned type.
    // Comparing End with the end of the text refuses "3x", and a number too large sets Error. Zero
    // is accepted, so callers that need at least 1 test for it themselves.
    unsigned Value = 0;
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    if (Text.empty() || Error != std::errc() || End != Text.data() + Text.size() || Value > 1000000)
        return std::nullopt;
    return Value;
}

}  // namespace

// Gives the share as K and N with K counted from 1. Get looks up an environment variable and
// returns null for an unset one; as a parameter it lets a caller supply values without touching
// the real environment.
Share ParseShare(const std::string &Text, const std::function<const char *(const char *)> &Get) {
    if (Text == "auto") {
        const char *Id = Get("SLURM_ARRAY_TASK_ID"), *Min = Get("SLURM_ARRAY_TASK_MIN"),
                   *Max = Get("SLURM_ARRAY_TASK_MAX"), *Tasks = Get("SLURM_ARRAY_TASK_COUNT"),
                   *Step = Get("SLURM_ARRAY_TASK_STEP");
        // Only these three are required. A missing step counts as 1, and a missing maximum just
        // leaves out the comparison with it.
        if (!Id || !Min || !Tasks) {
            std::string Missing;
            for (const auto &[Name, Value] :
                 {std::pair{"SLURM_ARRAY_TASK_ID", Id}, std::pair{"SLURM_ARRAY_TASK_MIN", Min},
                  std::pair{"SLURM_ARRAY_TASK_COUNT", Tasks}})
                if (!Value) Missing += (Missing.empty() ? "" : ", ") + std::string(Name);
            // A comma in the list means that more than one name is missing, which decides between
            // "is" and "are".
            throw UsageError("--shard auto is for a Slurm array task: " + Missing +
                             (Missing.find(',') == std::string::npos ? " is" : " are") + " not set");
        }
        // Each comes back empty when its text is no plain number, and the test below refuses that
        // along with the rest.
        const auto I = Count(Id), Lo = Count(Min), N = Count(Tasks), S = Count(Step ? Step : "1");
        // Without a maximum this is empty and goes unused. In the test below the order counts: the
        // step is known to be above zero before anything is divided by it, and the id to be no
        // less than the minimum before the unsigned subtraction, which would wrap round.
        const auto Hi = Count(Max ? Max : "");
        // Only a range (with a step) has one share per task; a list of ids (--array=3,17) has none.
        const bool Range = I && Lo && N && S && *S > 0 && *N > 0 && *I >= *Lo && (*I - *Lo) % *S == 0 &&
                           (*I - *Lo) / *S < *N &&
                           (!Max || (Hi.value_or(0) >= *Lo && (Hi.value_or(0) - *Lo) / *S + 1 == *N));
        // The list 3,17 fails on its maximum: with a step of 1, (17 - 3) / 1 + 1 is 15, but there
        // are 2 tasks.
        if (!Range)
            throw UsageError(std::string("--shard auto: array task ") + Id + " of " + Tasks + " from " + Min +
                             " to " + (Max ? Max : "?") + " step " + (Step ? Step : "1") +
                             " is no share; use a range (--array=1-N) or --shard K/N");
        // Ids need not start at 1 or be adjacent: with --array=1-9:2 there are 5 tasks, and the
        // one with id 5 gets (5 - 1) / 2 + 1, share 3 of 5.
        return {(*I - *Lo) / *S + 1, *N};
    }
    const auto Slash = Text.find('/');
    // Without a slash N stays empty and the text is refused, even if it is a number. In "1/2/3"
    // the rest after the first slash is "2/3", which Count does not accept.
    const auto K = Count(Text.substr(0, Slash)),
               N = Slash == std::string::npos ? std::nullopt : Count(Text.substr(Slash + 1));
    // N needs no test of its own for zero: K is at least 1 and at most N.
    if (!K || !N || *K < 1 || *K > *N)
        throw UsageError("--shard " + Text + " is no share: give K/N with 1 <= K <= N, or auto");
    return {*K, *N};
}

// Args are the arguments without the program's name. Leaves by UsageError for anything wrong on
// the command line, so a caller has one type to catch for the exit status 2.
ConverterOptions ParseOptions(const std::vector<std::string> &Args) {
    CLI::App App(Description, "brisola-cli");
    Parsed P;
    Describe(App, P);
    NameValues(App);
    std::vector<std::string> Reversed(Args.rbegin(), Args.rend());  // CLI11 takes them last first
    try {
        App.parse(Reversed);
    } catch (const CLI::CallForHelp &) {
        // CallForHelp is itself a ParseError, so its handler has to stand first. Returning here
        // skips the conversions and checks, and the help is shown without any input being named.
        P.O.Help = true;
        return P.O;
    } catch (const CLI::ParseError &E) {
        throw UsageError(E.what());
    }
    ConverterOptions &O = P.O;
    // The lookup cannot miss, because IsMember has let through only the keys of the table.
    if (!P.Mode.empty()) O.Mode = Modes.at(P.Mode);
    O.Quality = Qualities.at(P.Quality);
    O.InfoFrame = !P.NoInfoFrame;
    O.Tags.FromWave = !P.NoWaveTags;
    for (const std::string &Tag : P.FreeTags) {
        // Splits at the first "=", so a value may contain more of them: "COMMENT=a=b" gives
        // COMMENT and "a=b". An empty name is refused, an empty value is kept. The pairs stay in
        // the order given, with repeated names.
        const auto Equals = Tag.find('=');
        if (Equals == 0 || Equals == std::string::npos) throw UsageError("-T " + Tag + ": give NAME=VALUE");
        O.Tags.Free.emplace_back(Tag.substr(0, Equals), Tag.substr(Equals + 1));
    }
    // Whatever is not one of the three named sets is "auto", the default.
    O.Tags.SourceCharset = P.SourceCharset == "utf-8"    ? TTextCharset::Utf8
                           : P.SourceCharset == "cp1251" ? TTextCharset::Cp1251
                           : P.SourceCharset == "latin1" ? TTextCharset::Latin1
                                                         : TTextCharset::Auto;
    O.Tags.Title = Given(App, "--title", P.Title);
    O.Tags.Artist = Given(App, "--artist", P.Artist);
    O.Tags.Album = Given(App, "--album", P.Album);
    O.Tags.Year = Given(App, "--year", P.Year);
    O.Tags.Track = Given(App, "--track", P.Track);
    O.Tags.Genre = Given(App, "--genre", P.Genre);
    O.Tags.Comment = Given(App, "--comment", P.Comment);
    // Needs both Year and Free to be filled in, so it stands after them.
    CheckDates(O.Tags);
    O.ReplayGain = P.ReplayGain == "track"   ? ReplayGainMode::Track
                   : P.ReplayGain == "album" ? ReplayGainMode::Album
                                             : ReplayGainMode::None;
    // Asks whether the option was given, not whether the text is empty, so that --name "" is
    // reported as an empty template instead of being ignored.
    if (App.count("--name") > 0) {
        try {
            // Parses the template now, before any file is opened; its invalid_argument becomes a
            // UsageError with the same text.
            O.Name.emplace(P.Name);
        } catch (const std::invalid_argument &E) {
            throw UsageError(E.what());
        }
    }
    O.NameCharset = P.NameCharset == "windows" ? TNameCharset::Windows : TNameCharset::Linux;
    // NameCharset always has a value by now, so only the count shows that the user set it.
    if (App.count("--name-charset") > 0 && !O.Name)
        throw UsageError("--name-charset describes the names of --name");
    // The real environment enters here and only for a given --shard; otherwise O.Shard keeps its
    // default, the whole list.
    if (App.count("--shard") > 0)
        O.Shard = ParseShare(P.Shard, [](const char *Name) { return std::getenv(Name); });
    Check(App, O, P);
    return O;
}

// P is never read here, but Describe needs fields to bind to. NameValues must run as in
// ParseOptions, or the help would show the parser's own type names.
std::string UsageText() {
    CLI::App App(Description, "brisola-cli");
    Parsed P;
    Describe(App, P);
    NameValues(App);
    return App.help();
}

// An explicit output decides first: "-" as an input with -o song.mp3 writes a file, while the same
// input without -o goes to standard output. Check relies on this to refuse what needs a file with
// a name.
bool ConverterOptions::WritesStandardOutput() const {
    return Output == "-" || (Output.empty() && std::find(Files.begin(), Files.end(), "-") != Files.end());
}
