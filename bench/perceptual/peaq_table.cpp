// The project's quality measure: PEAQ's Objective Difference Grade (basic version, GstPEAQ) of
// our library's gapless libmpg123 decodes against the recorded items, per item and setting,
// with each setting's mean and worst item, and the VBR ladder beside CBR at the same mean rate.
// Prints figures; not a test. Skips, saying so, where GstPEAQ is not built.
//   peaq_table [--settings LIST] [--items LIST] [-j N] [--seconds S] [--list FILE] [--keep DIR]
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gapless_decode.h"
#include "odg_report.h"
#include "odg_settings.h"
#include "peaq.h"
#include "recorded.h"
#include "wave_file.h"

namespace perceptual {
namespace {

constexpr const char *kUsage =
    "usage: peaq_table [--settings LIST] [--items LIST] [-j N] [--seconds S] [--list FILE] [--keep DIR]\n"
    "  --settings  comma list of 128jH-like names (rate, j joint / s stereo, H HIGH / N NORMAL), q0..q9,\n"
    "              or the groups table (128/96/192 joint HIGH and NORMAL, 192 stereo HIGH) and vbr\n"
    "              (q0..q9 with CBR HIGH joint 64..320 beside them); default table,vbr\n"
    "  --items     comma list of parts of item names (e.g. 32k,piano); default all\n"
    "  -j N        grading processes at once (default 6)\n"
    "  --seconds   length of each item from its start in the list (default 15)\n"
    "  --keep DIR  also writes each source and decode as WAVE there\n";

struct Options {
    std::string settings = "table,vbr";
    std::vector<std::string> items;
    int jobs = 6;
    double seconds = 15.0;
    std::string list = PERCEPTUAL_LIST;
    std::string keep;
};

// Later options override earlier ones, except --items, which adds to the list. Anything unknown
// ends in the usage text, thrown as an error.
Options Parse(int argc, char **argv) {
    Options o;
    // hardware_concurrency may return 0 when the count is unknown, which becomes 1 here; 16 cores
    // give 6 jobs.
    o.jobs = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 6);
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that needs a value but comes last matches no branch below and so ends in the
        // usage text.
        const bool value = i + 1 < argc;
        if (a == "--settings" && value) {
            o.settings = argv[++i];
        } else if (a == "--items" && value) {
            std::stringstream list(argv[++i]);
            for (std::string s; std::getline(list, s, ',');) o.items.push_back(s);
        } else if (a == "-j" && value) {
            // atoi gives 0 for text that is no number, and that still means one worker.
            o.jobs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--seconds" && value) {
            o.seconds = std::atof(argv[++i]);
        } else if (a == "--list" && value) {
            o.list = argv[++i];
        } else if (a == "--keep" && value) {
            o.keep = argv[++i];
        } else {
            throw std::runtime_error(kUsage);
        }
    }
    return o;
}

// A folder of its own under /tmp for the raw files GstPEAQ reads, removed on every way out.
class ScratchDir {
public:
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "peaq_table.XXXXXX").string();
        // mkdtemp replaces the XXXXXX in the string itself, so pattern holds the real name
        // afterwards.
        if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder under /tmp");
        path_ = pattern;
    }
    ~ScratchDir() {
        // The overload with an error code does not report failures by throwing, which a destructor
        // must not do while another exception is under way.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would remove the folder while the other object still uses it.
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    std::string File(const std::string &name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

std::string FileName(std::string s) {
    std::replace(s.begin(), s.end(), ' ', '_');
    return s;
}

// Takes one item through one setting: encode, decode, resample, grade. Exceptions derived from
// std::exception end up as text in the fault field, because one that left a worker thread would
// terminate the program; the other pairs carry on.
Grade GradeOne(const Peaq &peaq, const ScratchDir &scratch, const Item &item, const std::string &refFile,
               const Setting &setting, const std::string &keep) {
    Grade g;
    try {
        const std::vector<std::uint8_t> mp3 = stream_test::Encode(setting.For(item.pcm.rate), item.pcm).mp3;
        // The real rate from the stream's size, headers included: 240000 bytes for 661500 frames
        // at 44100 Hz, which is 15 s, give 128 kbit/s. For VBR this is the figure the ladder
        // compares.
        g.kbps = 8.0 * static_cast<double>(mp3.size()) * item.pcm.rate / static_cast<double>(item.pcm.Frames()) / 1000.0;
        const stream_test::Pcm decoded = DecodeGapless(mp3);
        // Odg needs files of equal length, so a decode that differs in length, rate or channels
        // becomes a fault and not a misleading grade.
        if (decoded.rate != item.pcm.rate || decoded.channels != item.pcm.channels || decoded.Frames() != item.pcm.Frames())
            throw std::runtime_error("the gapless decode has " + std::to_string(decoded.Frames()) + " frames at " +
                                     std::to_string(decoded.rate) + " Hz, the source " + std::to_string(item.pcm.Frames()));
        // Written before grading, so the decode can still be listened to when GstPEAQ gives no
        // grade.
        if (!keep.empty()) WriteWave(keep + "/" + FileName(item.name) + "." + setting.name + ".wav", decoded);
        // The name carries item and setting, which keeps workers on the same item from writing to
        // one file.
        const std::string testFile = scratch.File(FileName(item.name) + "." + setting.name + ".f32");
        WriteF32(testFile, To48k(decoded));
        g.odg = peaq.Odg(refFile, testFile, item.pcm.channels);
        // Removed at once to keep the folder small; after a fault the file stays until ScratchDir
        // is destroyed.
        std::filesystem::remove(testFile);
    } catch (const std::exception &e) {
        g.fault = e.what();
    }
    return g;
}

// Prepares everything the workers share before starting them, and prints once they have finished.
// A missing plug-in is reported but still returns 0.
int Run(const Options &o) {
    const std::optional<Peaq> peaq = Peaq::Find();
    if (!peaq) {
        std::printf("peaq_table: skipped: GstPEAQ is not built (no libgstpeaq.so at $PEAQ or /tmp/gstpeaq/lib/gstreamer-1.0)\n");
        return 0;
    }
    const std::vector<Setting> settings = ParseSettings(o.settings);
    Recorded material = RecordedMaterial(o.list, o.seconds);
    if (!material.absent.empty())
        std::printf("recorded items skipped (%s; bench/perceptual/get_recorded_material.sh installs them): %zu\n",
                    CanReadRecordings() ? "not installed" : "built without libvorbisfile/libsoxr", material.absent.size());
    std::vector<Item> &items = material.items;
    if (!o.items.empty())
        std::erase_if(items, [&](const Item &i) {
            return std::none_of(o.items.begin(), o.items.end(), [&](const std::string &s) { return i.name.find(s) != std::string::npos; });
        });
    if (items.empty()) throw std::runtime_error("no items to grade");
    if (!o.keep.empty()) std::filesystem::create_directories(o.keep);

    ScratchDir scratch;
    // Each reference is converted once and then read by the gradings of all settings.
    std::vector<std::string> refFiles;
    for (const Item &i : items) {
        refFiles.push_back(scratch.File(FileName(i.name) + ".ref.f32"));
        WriteF32(refFiles.back(), To48k(i.pcm));
        if (!o.keep.empty()) WriteWave(o.keep + "/" + FileName(i.name) + ".ref.wav", i.pcm);
    }

    // The grid gets its full size up front, so each worker can fill its own entries without a
    // lock; nothing may resize it while they run.
    Grades grades(items.size(), std::vector<Grade>(settings.size()));
    std::atomic<std::size_t> next{0};
    const std::size_t total = items.size() * settings.size();
    std::vector<std::thread> workers;
    for (int w = 0; w < o.jobs; ++w)
        workers.emplace_back([&] {
            // The atomic increment hands each k to one worker. Items vary fastest: with 3 items, k
            // = 4 is item 1 with setting 1. A worker waits for its GstPEAQ process, so the number
            // of workers also bounds the processes running at once.
            for (std::size_t k; (k = next++) < total;) {
                const std::size_t i = k % items.size(), s = k / items.size();
                grades[i][s] = GradeOne(*peaq, scratch, items[i], refFiles[i], settings[s], o.keep);
            }
        });
    // The grades may be read only after the joins, and scratch has to outlive the threads that
    // write into it.
    for (std::thread &t : workers) t.join();

    PrintReport(items, settings, grades);
    return 0;
}

}  // namespace
}  // namespace perceptual

// Errors from parsing and from setting up the run arrive here and give status 1; faults of single
// grades do not and leave the status at 0.
int main(int argc, char **argv) {
    try {
        return perceptual::Run(perceptual::Parse(argc, argv));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "peaq_table: %s\n", e.what());
        return 1;
    }
}
