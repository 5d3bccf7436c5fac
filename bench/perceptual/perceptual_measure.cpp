// Encodes generated and recorded material with our library and with the comparison encoder, decodes both
// with libmpg123 and judges them with an ear model of our own: total noise-to-mask ratio (dB,
// lower is better; below 0 the noise is under the mask on average), the share of frames with a
// band more than 1.5 dB above its mask, and the pre-echo before attacks (error energy in the
// 25 ms before each onset against the attack's energy, dB). Prints figures; not a test.
//   perceptual_measure [--seconds S] [--kbps K[,K...]] [--high] [--bands] [--item NAME]
//                      [--material generated|recorded|all] [--list FILE] [--vbr Q[,Q...]] [--calibrate]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <algorithm>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Lame_dll.h"
#include "coders.h"
#include "ear_model.h"
#include "material.h"
#include "measure.h"
#include "recorded.h"
#include "vbr_ladder.h"

namespace perceptual {
namespace {

// calibrate and a non-empty vbr each select a different kind of run, and calibrate wins if both
// are set.
struct Options {
    double seconds = 6.0;
    std::vector<int> kbps{128, 192};
    bool high = false;
    bool bands = false;
    std::string only;  // one item by name
    bool calibrate = false;
    bool generated = true, recorded = true;
    std::string list = PERCEPTUAL_LIST;  // the recorded items
    std::vector<int> vbr;  // VBR qualities for the scale (none: no scale)
};

Options Parse(int argc, char **argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc) {
            o.seconds = std::atof(argv[++i]);
        } else if (a == "--kbps" && i + 1 < argc) {
            // The given rates replace the defaults 128 and 192; without this they would be added
            // to them.
            o.kbps.clear();
            std::stringstream list(argv[++i]);
            for (std::string k; std::getline(list, k, ',');) o.kbps.push_back(std::atoi(k.c_str()));
        } else if (a == "--high") {
            o.high = true;
        } else if (a == "--bands") {
            o.bands = true;
        } else if (a == "--calibrate") {
            o.calibrate = true;
        } else if (a == "--item" && i + 1 < argc) {
            o.only = argv[++i];
        } else if (a == "--material" && i + 1 < argc) {
            const std::string m = argv[++i];
            // A word other than "generated" and "recorded" leaves both flags true, which is how
            // "all" works.
            o.generated = m != "recorded";
            o.recorded = m != "generated";
        } else if (a == "--vbr" && i + 1 < argc) {
            std::stringstream list(argv[++i]);
            for (std::string q; std::getline(list, q, ',');) o.vbr.push_back(std::atoi(q.c_str()));
        } else if (a == "--list" && i + 1 < argc) {
            o.list = argv[++i];
        } else {
            throw std::runtime_error("usage: perceptual_measure [--seconds S] [--kbps K[,K...]] [--high] [--bands] [--item NAME] "
                                     "[--material generated|recorded|all] [--list FILE] [--vbr Q[,Q...]] [--calibrate]");
        }
    }
    return o;
}

// A NAN in nmrDb marks a stream that could not be judged. A NAN in preEchoDb alone means that
// there was no attack to measure.
struct Verdict {
    double nmrDb = 0, disturbed = 0, preEchoDb = NAN;
    std::vector<double> bandNmr;  // linear, mean over channels
};

// Compares the error shortly before each onset of the reference with the energy of the attack
// itself. At 44.1 kHz, 1100 samples are 24.9 ms; the last 64 before the onset are left out of the
// error. Both signals must be aligned, and coded must be at least as long as ref.
double PreEchoDb(const std::vector<double> &ref, const std::vector<double> &coded) {
    constexpr std::size_t kBefore = 1100, kGap = 64, kAttack = 1024;
    double error = 0, attack = 0;
    for (std::size_t onset : Onsets(ref)) {
        // Onsets too near either end are skipped. Without the first test the unsigned onset -
        // kBefore would wrap to a huge index.
        if (onset < kBefore || onset + kAttack > ref.size()) continue;
        // The sums run on over all onsets before the one division at the end, so loud attacks
        // weigh more than quiet ones.
        for (std::size_t i = onset - kBefore; i < onset - kGap; ++i) error += (coded[i] - ref[i]) * (coded[i] - ref[i]);
        for (std::size_t i = onset; i < onset + kAttack; ++i) attack += ref[i] * ref[i];
    }
    // No usable onset leaves attack at 0, and there is no ratio to give.
    return attack > 0 ? stream_test::Db(error / attack) : NAN;
}

// Compares the channels one by one and averages them into one verdict. d must hold as many
// channels as pcm, each with the delay already removed and no shorter than the source.
Verdict Judge(const EarModel &ear, const stream_test::Pcm &pcm, const Decoded &d) {
    Verdict v;
    v.bandNmr.assign(ear.Bands(), 0.0);
    double nmr = 0;
    std::vector<double> refMono(pcm.Frames(), 0.0), codMono(pcm.Frames(), 0.0);
    for (int c = 0; c < pcm.channels; ++c) {
        const std::vector<double> ref = stream_test::ToDouble(pcm.values, pcm.channels, c);
        const Distortion dist = ear.Compare(ref, d.channels[static_cast<std::size_t>(c)]);
        // Ratios are averaged as power, not in dB: channels at 0 and -10 dB are 1 and 0.1, their
        // mean is 0.55, and the result is -2.6 dB rather than -5.
        nmr += std::pow(10.0, dist.nmrDb / 10.0) / pcm.channels;
        v.disturbed += dist.disturbedFrames / pcm.channels;
        for (std::size_t b = 0; b < ear.Bands(); ++b) v.bandNmr[b] += std::pow(10.0, dist.bandNmrDb[b] / 10.0) / pcm.channels;
        // Pre-echo is judged on the mean of the channels, so a single set of onsets serves the
        // whole item.
        for (std::size_t i = 0; i < ref.size(); ++i) {
            refMono[i] += ref[i] / pcm.channels;
            codMono[i] += d.channels[static_cast<std::size_t>(c)][i] / pcm.channels;
        }
    }
    v.nmrDb = 10.0 * std::log10(nmr);
    v.preEchoDb = PreEchoDb(refMono, codMono);
    return v;
}

std::string Cell(const Verdict &v) {
    char buf[64];
    // This test has to come first, because a failed stream has NAN in both fields and would
    // otherwise print as a missing pre-echo.
    if (std::isnan(v.nmrDb)) return "decoder faults";
    if (std::isnan(v.preEchoDb))
        std::snprintf(buf, sizeof buf, "%6.2f %5.1f%%      -", v.nmrDb, 100 * v.disturbed);
    else
        std::snprintf(buf, sizeof buf, "%6.2f %5.1f%% %6.1f", v.nmrDb, 100 * v.disturbed, v.preEchoDb);
    return buf;
}

// Each item's ear (the items' rates differ, and so do their bands).
void PrintBands(const std::vector<const EarModel *> &ears, const std::vector<Coder> &coders,
                const std::vector<std::vector<Verdict>> &all) {
    // Each pair of neighbours bounds one column, the lower edge included and the upper one not.
    // The final 1e9 leaves the top range open, and its heading is printed as 18000.
    const double edges[] = {0, 500, 2000, 5000, 10000, 14000, 16000, 1e9};
    std::printf("  band NMR dB, mean over items   ");
    for (std::size_t r = 0; r + 1 < std::size(edges); ++r) std::printf(" <%-6.0f", edges[r + 1] > 1e8 ? 18000 : edges[r + 1]);
    std::printf("\n");
    for (std::size_t c = 0; c < coders.size(); ++c) {
        std::printf("  %-31s", coders[c].name.c_str());
        for (std::size_t r = 0; r + 1 < std::size(edges); ++r) {
            // bandNmr is linear, so the mean is taken first and turned into dB last. Bands of all
            // items within the range weigh the same, and a failed stream adds nothing because its
            // bandNmr is empty.
            double sum = 0;
            int count = 0;
            for (std::size_t i = 0; i < all.size(); ++i)
                for (std::size_t b = 0; b < all[i][c].bandNmr.size(); ++b)
                    if (ears[i]->BandCentreHz(b) >= edges[r] && ears[i]->BandCentreHz(b) < edges[r + 1]) {
                        sum += all[i][c].bandNmr[b];
                        ++count;
                    }
            // A range without bands divides 0 by 1 and prints as -inf instead of nan.
            std::printf(" %7.2f", 10.0 * std::log10(sum / std::max(count, 1)));
        }
        std::printf("\n");
    }
}

// The ear's answer to known faults: white noise added at fixed levels should raise the NMR
// dB for dB, and a source compared with itself reads far below 0.
void Calibrate(const Options &o) {
    const std::vector<Item> items = Material(o.seconds);
    const EarModel ear(44100);
    // The fixed seed makes the noise, and so the table, repeatable from run to run.
    std::mt19937 rng(1);
    std::normal_distribution<double> white(0.0, 1.0);
    std::printf("calibration: NMR dB of each item with white noise added (RMS dBFS)\n%-16s", "item");
    const double levels[] = {-90, -70, -50, -30};
    for (double l : levels) std::printf(" %8.0f", l);
    std::printf("\n");
    for (const Item &item : items) {
        std::printf("%-16s", item.name.c_str());
        for (double l : levels) {
            // The noisy copy takes the place of a decoder's output, so Judge runs exactly as it
            // does for a coder, with no delay to remove.
            Decoded d;
            for (int c = 0; c < item.pcm.channels; ++c) {
                std::vector<double> x = stream_test::ToDouble(item.pcm.values, item.pcm.channels, c);
                // The generator has unit variance, so the factor is the RMS: -50 gives 10^(-50/20)
                // = 0.0032.
                for (double &v : x) v += std::pow(10.0, l / 20.0) * white(rng);
                d.channels.push_back(std::move(x));
            }
            std::printf(" %8.2f", Judge(ear, item.pcm, d).nmrDb);
        }
        std::printf("\n");
    }
}

// Puts the generated items first and the recorded ones after them, an order that the split by
// index in Run builds on.
std::vector<Item> AllMaterial(const Options &o) {
    std::vector<Item> items;
    if (o.generated) items = Material(o.seconds);
    if (o.recorded) {
        Recorded r = RecordedMaterial(o.list, o.seconds);
        if (!r.absent.empty())
            std::printf("recorded items skipped (%s; bench/perceptual/get_recorded_material.sh installs them): %zu\n",
                        CanReadRecordings() ? "not installed" : "built without libvorbisfile/libsoxr", r.absent.size());
        for (Item &i : r.items) items.push_back(std::move(i));
    }
    // The name must match in full; a part of it selects nothing.
    if (!o.only.empty()) std::erase_if(items, [&](const Item &i) { return i.name != o.only; });
    if (items.empty()) throw std::runtime_error("no items to judge");
    return items;
}

// A row of means (NMR dB, disturbed share) over the items `in` selects.
template <class Pred>
void PrintMean(const char *label, const std::vector<Item> &items, const std::vector<std::vector<Verdict>> &all,
               std::size_t coders, Pred in) {
    // A higher NMR is worse, so worst looks for the maximum and starts far below any real value.
    std::vector<double> mean(coders, 0.0), dist(coders, 0.0), worst(coders, -1e9);
    int n = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!in(items[i])) continue;
        ++n;
        for (std::size_t c = 0; c < coders; ++c) {
            if (std::isnan(all[i][c].nmrDb)) {
                // NAN survives the later items: adding to it gives NAN again, and std::max returns
                // its first argument when the comparison with NAN is false. Swapping the arguments
                // of the std::max below would lose it.
                mean[c] = dist[c] = worst[c] = NAN;  // one faulty stream leaves the coder without a mean
                continue;
            }
            mean[c] += all[i][c].nmrDb;
            dist[c] += all[i][c].disturbed;
            worst[c] = std::max(worst[c], all[i][c].nmrDb);
        }
    }
    // A group without items prints no row, which also avoids dividing by 0.
    if (n == 0) return;
    std::printf("%-16s", label);
    for (std::size_t c = 0; c < coders; ++c)
        std::printf(" | %6.2f %5.1f%% worst %6.2f", mean[c] / n, 100 * dist[c] / n, worst[c]);
    std::printf("\n");
}

// Runs one of three jobs: the calibration, the VBR ladder, or the CBR table. For the table it sets
// up ears and delays for each sample rate first, then encodes and judges every item with each
// coder, one bit rate after another.
int Run(const Options &o) {
    if (o.calibrate) {
        Calibrate(o);
        return 0;
    }
    const std::vector<Item> items = AllMaterial(o);
    if (!o.vbr.empty()) {
        // One ear per item, in the same order, so that the callback finds ear and source by the
        // index it is given.
        std::vector<EarModel> ears;
        for (const Item &i : items) ears.emplace_back(i.pcm.rate);
        PrintVbrLadder(items, o.vbr, [&](std::size_t i, const Decoded &d) { return Judge(ears[i], items[i].pcm, d).nmrDb; });
        return 0;
    }
    // The last argument is the mode: 0 stereo, 1 joint. The order set here is also the order of
    // the columns and of the entries in lags.
    std::vector<Coder> coders{Ours("ours NORMAL stereo", NORMAL_QUALITY, 0), Ours("ours NORMAL joint", NORMAL_QUALITY, 1)};
    if (o.high) {
        coders.push_back(Ours("ours HIGH stereo", HIGH_QUALITY, 0));
        coders.push_back(Ours("ours HIGH joint", HIGH_QUALITY, 1));
    }
    coders.push_back(Shine());

    // Per rate: the ear, and each coder's delay, found on pink noise (it never repeats).
    std::map<int, EarModel> ears;
    // Keyed by sample rate, then indexed like coders.
    std::map<int, std::vector<long>> lags;
    // Takes the last generated item, so the noise has to stay at the end of what Material returns.
    // It is fetched anew because items may hold no generated material.
    const stream_test::Pcm noise = Material(o.seconds).back().pcm;
    for (const Item &i : items) {
        if (ears.contains(i.pcm.rate)) continue;
        ears.emplace(i.pcm.rate, EarModel(i.pcm.rate));
        stream_test::Pcm n = noise;
        // Only the label changes, the samples are not resampled: the delay is wanted in samples at
        // this rate, and noise serves as well at one rate as at another.
        n.rate = i.pcm.rate;
        // Found once, at 128 kbit/s, and then used for all bit rates of the table.
        for (const Coder &c : coders) lags[i.pcm.rate].push_back(Through(c, n, 128, -1).lag);
    }
    // A std::map does not move its elements, so these pointers hold as long as ears does.
    std::vector<const EarModel *> itemEars;
    for (const Item &i : items) itemEars.push_back(&ears.at(i.pcm.rate));

    std::printf("perceptual_measure: %zu items of up to %.1f s, stereo; cells: NMR dB, disturbed frames, pre-echo dB\n",
                items.size(), o.seconds);
    for (const auto &[rate, l] : lags) {
        std::printf("delays at %d Hz:", rate);
        for (std::size_t c = 0; c < coders.size(); ++c) std::printf(" %s %ld", coders[c].name.c_str(), l[c]);
        std::printf("\n");
    }
    std::mutex shineLock;  // the comparison encoder promises nothing about threads
    for (int kbps : o.kbps) {
        // All tasks of one bit rate are started before the first result is read. They use the
        // locals around them by reference, and the future of a std::async task waits for it when
        // destroyed, so an exception here does not leave tasks running on dead variables. i and c
        // are copied because the loops change them.
        std::vector<std::vector<std::future<Verdict>>> jobs(items.size());
        for (std::size_t i = 0; i < items.size(); ++i)
            for (std::size_t c = 0; c < coders.size(); ++c)
                jobs[i].push_back(std::async(std::launch::async, [&, i, c] {
                    // Starts unlocked and is taken for one coder only, so the others encode in
                    // parallel.
                    std::unique_lock lock(shineLock, std::defer_lock);
                    if (coders[c].name == "shine") lock.lock();
                    try {
                        // at() only reads, so the tasks can share the map; operator[] might
                        // insert.
                        Decoded d = Through(coders[c], items[i].pcm, kbps, lags.at(items[i].pcm.rate)[c]);
                        // Judging needs no lock, and giving it up here lets the next encode begin.
                        // If Through throws, the destructor releases it.
                        if (lock.owns_lock()) lock.unlock();
                        return Judge(*itemEars[i], items[i].pcm, d);
                    } catch (const std::runtime_error &) {
                        // Cell shows this as "decoder faults", and PrintMean gives the coder no
                        // mean. Exceptions of other types come out of get() below and end the run.
                        return Verdict{NAN, NAN, NAN, {}};  // a stream the decoder cannot read is no verdict
                    }
                }));
        std::vector<std::vector<Verdict>> all(items.size());
        std::printf("\n%d kbit/s CBR\n%-16s", kbps, "item");
        for (const Coder &c : coders) std::printf(" | %-26s", c.name.c_str());
        std::printf("\n");
        for (std::size_t i = 0; i < items.size(); ++i) {
            std::printf("%-16s", items[i].name.c_str());
            for (std::size_t c = 0; c < coders.size(); ++c) {
                // get() waits for this one task, so rows appear in item order however the tasks
                // finish.
                all[i].push_back(jobs[i][c].get());
                std::printf(" | %-26s", Cell(all[i][c]).c_str());
            }
            std::printf("\n");
        }
        const auto any = [](const Item &) { return true; };
        PrintMean("mean", items, all, coders.size(), any);
        if (o.generated && o.recorded) {
            const std::size_t generated = Material(0.1).size();
            PrintMean("mean generated", items, all, coders.size(),
                      [&](const Item &i) { return static_cast<std::size_t>(&i - items.data()) < generated; });
            PrintMean("mean recorded", items, all, coders.size(),
                      [&](const Item &i) { return static_cast<std::size_t>(&i - items.data()) >= generated; });
        }
        for (int rate : {32000, 44100, 48000}) {
            char label[32];
            std::snprintf(label, sizeof label, "mean %.1f kHz", rate / 1000.0);
            // With a single sample rate this row would repeat the overall mean.
            if (ears.size() > 1) PrintMean(label, items, all, coders.size(), [&](const Item &i) { return i.pcm.rate == rate; });
        }
        if (o.bands) PrintBands(itemEars, coders, all);
    }
    return 0;
}

}  // namespace
}  // namespace perceptual

// A stream that could not be read is part of the table and leaves the status at 0; bad options or
// a lack of items give 1.
int main(int argc, char **argv) {
    try {
        return perceptual::Run(perceptual::Parse(argc, argv));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "perceptual_measure: %s\n", e.what());
        return 1;
    }
}
