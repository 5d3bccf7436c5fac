/*
 * Encodes the items at fixed CBR rates and at each requested VBR quality, decodes them, has the
 * judge grade them and prints the means. The CBR rows come first because they form the curve each
 * VBR quality is compared with at its own mean rate. Delays per sample rate are found before both,
 * so that the parallel jobs in Measure only read that map.
 */
#include "vbr_ladder.h"

#include <cmath>
#include <cstdio>
#include <future>
#include <map>

#include "Lame_dll.h"
#include "encode.h"

namespace perceptual {
namespace {

using stream_test::Pcm;

// Kept in ascending order, which the search in CbrAt relies on.
constexpr int kCbrRates[] = {64, 80, 96, 112, 128, 160, 192, 224, 256, 320};

stream_test::EncodeSettings Settings(const Pcm &pcm, int quality, int kbps) {
    stream_test::EncodeSettings s;
    s.rate = pcm.rate;
    s.mode = 1;
    s.preset = HIGH_QUALITY;
    s.vbr = quality >= 0;
    s.vbrQuality = quality;
    // With VBR the kbps argument is ignored and 32 is set as the low end of the printed 32..320
    // range.
    s.bitrate = s.vbr ? 32 : kbps;
    s.maxBitrate = 320;
    return s;
}

struct Point {
    double kbps = 0, nmrDb = 0, worstDb = -1e9;
    bool faults = false;
};

// Mean bit rate and NMR of one setting over all items (quality < 0: CBR at kbps).
Point Measure(const std::vector<Item> &items, const std::map<int, long> &lags, int quality, int kbps,
              const NmrJudge &judge) {
    std::vector<std::future<std::pair<double, double>>> jobs;
    // One thread per item, so the judge is called from several at once and must allow that. The
    // index is captured by value because the loop moves on; the rest is by reference and outlives
    // the jobs, which are finished before this function returns.
    for (std::size_t i = 0; i < items.size(); ++i)
        jobs.push_back(std::async(std::launch::async, [&, i] {
            const Pcm &pcm = items[i].pcm;
            const std::vector<std::uint8_t> mp3 = stream_test::Encode(Settings(pcm, quality, kbps), pcm).mp3;
            const Coder fixed{"ours", [&mp3](const Pcm &, int) { return mp3; }};
            try {
                const Decoded d = Through(fixed, pcm, 0, lags.at(pcm.rate));
                // Bits over playing time: 160000 bytes for 441000 frames at 44100 Hz is 1280000
                // bits in 10 s, or 128 kbit/s.
                const double rate = 8.0 * static_cast<double>(mp3.size()) * pcm.rate / static_cast<double>(pcm.Frames()) / 1000.0;
                return std::make_pair(rate, judge(i, d));
            } catch (const std::runtime_error &e) {
                std::fprintf(stderr, "%s: %s\n", items[i].name.c_str(), e.what());
                // NaN marks a failed item: it sets faults below and makes the mean NMR NaN as
                // well.
                return std::make_pair(0.0, static_cast<double>(NAN));
            }
        }));
    Point p;
    for (auto &j : jobs) {
        const auto [rate, nmr] = j.get();
        if (std::isnan(nmr)) p.faults = true;
        p.kbps += rate / static_cast<double>(items.size());
        p.nmrDb += nmr / static_cast<double>(items.size());
        // The order of arguments matters: with a NaN in second place std::max returns the first,
        // so a failed item leaves the worst value as it was.
        p.worstDb = std::max(p.worstDb, nmr);
    }
    return p;
}

// CBR's NMR at a mean rate, linear between the two nearest measured rates.
double CbrAt(const std::vector<Point> &cbr, double kbps) {
    for (std::size_t k = 1; k < cbr.size(); ++k)
        if (kbps <= cbr[k].kbps || k + 1 == cbr.size()) {
            // 120 kbit/s between 112 and 128 gives t = 0.5, halfway between their NMRs. Rates
            // outside the measured range extend the first or last segment, with t below 0 or above
            // 1.
            const double t = (kbps - cbr[k - 1].kbps) / (cbr[k].kbps - cbr[k - 1].kbps);
            return cbr[k - 1].nmrDb + t * (cbr[k].nmrDb - cbr[k - 1].nmrDb);
        }
    return NAN;
}

}  // namespace

void PrintVbrLadder(const std::vector<Item> &items, const std::vector<int> &qualities, const NmrJudge &judge) {
    // The library's delay does not depend on the rate or on VBR: found once per sample rate on
    // the last generated item (pink noise: it never repeats).
    std::map<int, long> lags;
    const Pcm noise = Material(6.0).back().pcm;
    for (const Item &i : items) {
        if (lags.contains(i.pcm.rate)) continue;
        Pcm n = noise;
        // Only the rate label changes; the same samples serve for each sample rate.
        n.rate = i.pcm.rate;
        lags[i.pcm.rate] = Through(Ours("ours", HIGH_QUALITY, 1), n, 128, -1).lag;
    }
    std::printf("\nVBR scale, HIGH joint stereo 32..320 kbit/s, mean over %zu items\n", items.size());
    std::vector<Point> cbr;
    std::printf("CBR HIGH joint:   kbit/s   NMR dB  worst\n");
    for (int kbps : kCbrRates) {
        cbr.push_back(Measure(items, lags, -1, kbps, judge));
        cbr.back().kbps = kbps;  // the nominal rate (the measured one differs by the tail frames)
        std::printf("                  %6d  %7.2f %6.2f%s\n", kbps, cbr.back().nmrDb, cbr.back().worstDb,
                    cbr.back().faults ? "  decoder faults" : "");
    }
    std::printf("VBR quality:      kbit/s   NMR dB  worst  CBR at that rate  VBR - CBR\n");
    for (int q : qualities) {
        const Point p = Measure(items, lags, q, 0, judge);
        const double c = CbrAt(cbr, p.kbps);
        // A negative last column means that VBR has the lower NMR at the same mean rate.
        std::printf("  q%d              %6.1f  %7.2f %6.2f  %7.2f           %6.2f%s\n", q, p.kbps, p.nmrDb, p.worstDb, c,
                    p.nmrDb - c, p.faults ? "  decoder faults" : "");
    }
}

}  // namespace perceptual
