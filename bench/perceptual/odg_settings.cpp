/*
 * Turns a comma list of setting names into Setting values, and those into what the encoder takes.
 * ParseSettings expands the groups into plain names first, then drops repeats and has Parse read
 * the rest; For adds the sample rate of the item to be encoded.
 */
#include "odg_settings.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace perceptual {
namespace {

constexpr int kLadderRates[] = {64, 80, 96, 112, 128, 160, 192, 224, 256, 320};

Setting Parse(const std::string &name) {
    Setting s;
    s.name = name;
    if (name.size() == 2 && name[0] == 'q' && name[1] >= '0' && name[1] <= '9') {
        s.vbrQuality = name[1] - '0';
        return s;
    }
    std::size_t digits = 0;
    while (digits < name.size() && std::isdigit(static_cast<unsigned char>(name[digits]))) ++digits;
    // The length is tested before the letters, so both lookups stay inside the string: "128jH" has
    // 3 digits and 5 characters.
    if (digits == 0 || name.size() != digits + 2 || (name[digits] != 'j' && name[digits] != 's') ||
        (name[digits + 1] != 'H' && name[digits + 1] != 'N'))
        throw std::runtime_error("a setting is like 128jH (rate, j joint or s stereo, H HIGH or N NORMAL) or q0..q9: " + name);
    s.kbps = std::stoi(name.substr(0, digits));
    s.mode = name[digits] == 'j' ? 1 : 0;
    s.preset = name[digits + 1] == 'H' ? HIGH_QUALITY : NORMAL_QUALITY;
    return s;
}

}  // namespace

stream_test::EncodeSettings Setting::For(int rate) const {
    stream_test::EncodeSettings e;
    e.rate = rate;
    e.mode = mode;
    e.preset = preset;
    e.vbr = Vbr();
    // CBR settings carry -1, which becomes 0 here.
    e.vbrQuality = std::max(vbrQuality, 0);
    // For VBR this is the lower end of the range that maxBitrate closes.
    e.bitrate = Vbr() ? 32 : kbps;
    e.maxBitrate = 320;
    e.writeVbrHeader = true;  // its delay and padding make the decode gapless
    return e;
}

std::vector<Setting> ParseSettings(const std::string &commaList) {
    std::vector<std::string> names;
    std::stringstream list(commaList);
    for (std::string n; std::getline(list, n, ',');) {
        if (n == "table") {
            for (const char *t : {"128jH", "128jN", "96jH", "96jN", "192jH", "192jN", "192sH"}) names.emplace_back(t);
        } else if (n == "vbr") {
            for (int q = 0; q <= 9; ++q) names.push_back("q" + std::to_string(q));
            for (int k : kLadderRates) names.push_back(std::to_string(k) + "jH");
        } else if (!n.empty()) {
            names.push_back(n);
        }
    }
    std::vector<Setting> out;
    // The first of several equal names keeps its place: "table,vbr" expands to 27 names, of which
    // 128jH, 96jH and 192jH come twice, leaving 24.
    for (const std::string &n : names)
        if (std::none_of(out.begin(), out.end(), [&](const Setting &s) { return s.name == n; })) out.push_back(Parse(n));
    if (out.empty()) throw std::runtime_error("no settings");
    return out;
}

}  // namespace perceptual
