/*
 * Turns a grid of grades, indexed by item and then by setting, into printed tables. PrintReport
 * splits the settings into groups of columns and hands each group to PrintTable, then calls
 * PrintLadder if a VBR setting is among them. Both take their averages from Summarise, which
 * leaves faulted grades out and flags that it did so. The tables go to stdout and the fault texts
 * to stderr.
 */
#include "odg_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace perceptual {
namespace {

constexpr std::size_t kColumns = 10;  // settings per table

// While Summarise runs, mean and kbps hold sums and become averages at its end. worst starts at
// 1e9, above the ODG scale, so the first grade replaces it; a lower ODG is a worse one.
struct Summary {
    double mean = 0, kbps = 0, worst = 1e9;
    std::string worstItem;
    bool faults = false;
};

template <class Pred>
Summary Summarise(const std::vector<Item> &items, const Grades &grades, std::size_t s, Pred in) {
    Summary r;
    int n = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!in(items[i])) continue;
        const Grade &g = grades[i][s];
        if (!g.fault.empty()) {
            r.faults = true;
            continue;
        }
        ++n;
        r.mean += g.odg;
        r.kbps += g.kbps;
        if (g.odg < r.worst) {
            r.worst = g.odg;
            r.worstItem = items[i].name;
        }
    }
    // With no item selected, or nothing but faults among them, there is no mean to give. NAN
    // prints as nan, where dividing would fail and worst would show its start value.
    if (n == 0) return {NAN, NAN, NAN, "", r.faults};
    r.mean /= n;
    r.kbps /= n;
    return r;
}

void PrintTable(const std::vector<Item> &items, const std::vector<Setting> &settings, const Grades &grades,
                const std::vector<std::size_t> &cols) {
    std::printf("\n%-18s %6s", "item", "rate");
    for (std::size_t s : cols) std::printf(" | %6s", settings[s].name.c_str());
    std::printf("\n");
    for (std::size_t i = 0; i < items.size(); ++i) {
        std::printf("%-18s %6d", items[i].name.c_str(), items[i].pcm.rate);
        for (std::size_t s : cols) {
            if (grades[i][s].fault.empty())
                std::printf(" | %6.2f", grades[i][s].odg);
            else
                std::printf(" | %6s", "fault");
        }
        std::printf("\n");
    }
    // Prints a line of means over the items that `in` accepts. When it accepts none the line is
    // dropped, so a sample rate missing from the material leaves no row of nan.
    const auto row = [&](const char *label, auto in) {
        bool any = false;
        for (const Item &i : items) any = any || in(i);
        if (!any) return;
        // The label spans the item and rate columns: 18 + 1 + 6 = 25 characters.
        std::printf("%-25s", label);
        for (std::size_t s : cols) std::printf(" | %6.3f", Summarise(items, grades, s, in).mean);
        std::printf("\n");
    };
    row("mean", [](const Item &) { return true; });
    for (int rate : {32000, 44100, 48000}) {
        char label[32];
        std::snprintf(label, sizeof label, "mean %.1f kHz", rate / 1000.0);
        row(label, [rate](const Item &i) { return i.pcm.rate == rate; });
    }
    std::printf("%-25s", "worst");
    for (std::size_t s : cols) std::printf(" | %6.2f", Summarise(items, grades, s, [](const Item &) { return true; }).worst);
    std::printf("\n");
    for (std::size_t s : cols) {
        const Summary m = Summarise(items, grades, s, [](const Item &) { return true; });
        std::printf("  %-6s mean %6.3f, worst %6.2f (%s), %.1f kbit/s%s\n", settings[s].name.c_str(), m.mean, m.worst,
                    m.worstItem.c_str(), m.kbps, m.faults ? ", SOME ITEMS FAULTED" : "");
    }
}

void PrintLadder(const std::vector<Item> &items, const std::vector<Setting> &settings, const Grades &grades) {
    std::vector<std::pair<double, double>> cbr;  // nominal kbit/s, mean ODG: CBR HIGH joint
    for (std::size_t s = 0; s < settings.size(); ++s)
        if (!settings[s].Vbr() && settings[s].mode == 1 && settings[s].preset == HIGH_QUALITY)
            cbr.emplace_back(settings[s].kbps, Summarise(items, grades, s, [](const Item &) { return true; }).mean);
    // cbrAt looks at adjacent pairs, so the rates have to ascend whatever order the settings were
    // given in.
    std::sort(cbr.begin(), cbr.end());
    const auto cbrAt = [&](double kbps) {
        for (std::size_t k = 1; k < cbr.size(); ++k)
            if (kbps >= cbr[k - 1].first && kbps <= cbr[k].first) {
                // With -1.0 at 128 and -0.6 at 160 kbit/s, a mean rate of 144 gives t = 0.5 and an
                // ODG of -0.8. A NAN rate fails both comparisons above and falls through to NAN.
                const double t = (kbps - cbr[k - 1].first) / (cbr[k].first - cbr[k - 1].first);
                return cbr[k - 1].second + t * (cbr[k].second - cbr[k - 1].second);
            }
        return static_cast<double>(NAN);  // outside the CBR rates measured
    };
    std::printf("\nVBR ladder, HIGH joint 32..320 kbit/s, %zu items: mean kbit/s, mean and worst ODG, CBR HIGH joint "
                "at that mean rate\n%-8s %7s %7s %7s %9s %8s  %s\n",
                items.size(), "quality", "kbit/s", "ODG", "worst", "CBR there", "VBR-CBR", "worst item");
    for (std::size_t s = 0; s < settings.size(); ++s) {
        if (!settings[s].Vbr()) continue;
        const Summary m = Summarise(items, grades, s, [](const Item &) { return true; });
        const double c = cbrAt(m.kbps);
        // A positive difference means VBR came closer to transparent than CBR at the same rate.
        // Where cbrAt has no answer, both the CBR figure and the difference print as nan.
        std::printf("%-8s %7.1f %7.3f %7.2f %9.3f %8.3f  %s%s\n", settings[s].name.c_str(), m.kbps, m.mean, m.worst, c, m.mean - c,
                    m.worstItem.c_str(), m.faults ? ", SOME ITEMS FAULTED" : "");
    }
}

}  // namespace

// Expects at least one item, since the average length divides by their number, and a row in grades
// for each item with an entry for each setting.
void PrintReport(const std::vector<Item> &items, const std::vector<Setting> &settings, const Grades &grades) {
    double seconds = 0;
    for (const Item &i : items) seconds += i.pcm.Seconds();
    std::printf("PEAQ ODG (basic version, GstPEAQ) of gapless libmpg123 decodes; %zu items, %.1f s on average\n",
                items.size(), seconds / static_cast<double>(items.size()));
    // The 24 settings of "table,vbr" come out as tables of 10, 10 and 4 columns.
    for (std::size_t from = 0; from < settings.size(); from += kColumns) {
        std::vector<std::size_t> cols;
        for (std::size_t s = from; s < std::min(settings.size(), from + kColumns); ++s) cols.push_back(s);
        PrintTable(items, settings, grades, cols);
    }
    if (std::any_of(settings.begin(), settings.end(), [](const Setting &s) { return s.Vbr(); })) PrintLadder(items, settings, grades);
    // Flushing here keeps the tables ahead of the fault lines when both streams end up in the same
    // place.
    std::fflush(stdout);
    for (std::size_t i = 0; i < items.size(); ++i)
        for (std::size_t s = 0; s < settings.size(); ++s)
            if (!grades[i][s].fault.empty())
                std::fprintf(stderr, "%s %s: %s\n", items[i].name.c_str(), settings[s].name.c_str(), grades[i][s].fault.c_str());
}

}  // namespace perceptual
