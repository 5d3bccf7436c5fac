/*
 * Judges an MP3 file from its raw bytes and reports the faults both as a list and as JSON.
 * WalkFrames loads the file and hands it to a Walker, which steps from header to header by each
 * frame's computed length. On the way it gathers the sets of values seen, and afterwards compares
 * them with the tag's counts and the caller's expectations. The first frame sets the version and
 * rate the others must match, and is the one place a tag is looked for. An outside walker may then
 * add its own fault to the finished verdict.
 */
#include "frame_walk.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <span>
#include <sstream>

#include "judges.h"

namespace stream_test {
namespace {

using Bytes = std::span<const std::uint8_t>;

// kbit/s by bitrate_index; 0 (free format) and 15 are not allowed here.
constexpr std::array<int, 15> kMpeg1Kbps = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
// Used for MPEG-2 and 2.5 alike.
constexpr std::array<int, 15> kMpeg2Kbps = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
// Indexed by the two-bit rate field. MPEG-2 halves the entry and 2.5 quarters it, so index 0 means
// 44100, 22050 or 11025 Hz.
constexpr std::array<int, 3> kMpeg1Rates = {44100, 48000, 32000};
constexpr const char *kModes[] = {"stereo", "joint", "dual", "mono"};

struct Header {
    std::string version;  // "1", "2", "2.5"
    int rate = 0, kbps = 0, mode = 0, emphasis = 0;
    bool crc = false, padding = false, privateBit = false, copyright = false, original = false;
    std::size_t bytes = 0, sideInfoBytes = 0;
    std::string fault;  // why the bytes are no header; empty for a header
};

// Reads the first four bytes of b, which may run on to the end of the stream. The reserved index
// values are turned away before the table lookups, since the tables have no entry for them. After
// a fault the other fields may be only partly filled, so callers must test fault first.
Header ParseHeader(Bytes b) {
    Header h;
    auto fault = [&h](const char *why) {
        h.fault = why;
        return h;
    };
    if (b.size() < 4 || b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return fault("no frame sync");
    // Version bits 3 mean MPEG-1, 2 mean MPEG-2 and 0 mean 2.5; layer bits 1 mean Layer III.
    const int versionBits = (b[1] >> 3) & 3, layerBits = (b[1] >> 1) & 3;
    const int kbpsIndex = b[2] >> 4, rateIndex = (b[2] >> 2) & 3;
    if (versionBits == 1) return fault("reserved version");
    if (layerBits != 1) return fault("not Layer III");
    if (kbpsIndex == 0 || kbpsIndex == 15) return fault("free-format or forbidden bit rate");
    if (rateIndex == 3) return fault("reserved sample rate");
    const bool mpeg1 = versionBits == 3;
    h.version = mpeg1 ? "1" : versionBits == 2 ? "2" : "2.5";
    h.rate = kMpeg1Rates[static_cast<std::size_t>(rateIndex)] / (mpeg1 ? 1 : versionBits == 2 ? 2 : 4);
    h.kbps = (mpeg1 ? kMpeg1Kbps : kMpeg2Kbps)[static_cast<std::size_t>(kbpsIndex)];
    // The protection bit is inverted: 0 says that a CRC word follows the header.
    h.crc = (b[1] & 1) == 0;
    h.padding = (b[2] >> 1) & 1;
    h.privateBit = b[2] & 1;
    h.mode = b[3] >> 6;
    h.copyright = (b[3] >> 3) & 1;
    h.original = (b[3] >> 2) & 1;
    h.emphasis = b[3] & 3;
    if (h.emphasis == 2) return fault("reserved emphasis");
    // The integer division drops the fraction, and the padding bit adds the byte back: 128 kbit/s
    // at 44100 Hz gives 18432000 / 44100 = 417, or 418 when padded. The walk steps by this length,
    // so one byte off would lose the next header.
    h.bytes = static_cast<std::size_t>((mpeg1 ? 144000 : 72000) * h.kbps / h.rate + (h.padding ? 1 : 0));
    h.sideInfoBytes = mpeg1 ? (h.mode == 3 ? 17 : 32) : (h.mode == 3 ? 9 : 17);
    return h;
}

// CRC-16 (x^16 + x^15 + x^2 + 1, start 0xFFFF) over the header's last two bytes and the side
// information, as a protected frame carries it right after the header.
bool CrcHolds(Bytes frame, const Header &h) {
    // Bits enter highest first. Whenever the bit shifted out differs from the data bit, the
    // polynomial's low sixteen bits, 0x8005, are folded in.
    unsigned crc = 0xFFFF;
    auto feed = [&crc](std::uint8_t byte) {
        for (int bit = 7; bit >= 0; --bit) {
            const bool top = ((crc >> 15) ^ (byte >> bit)) & 1;
            crc = (crc << 1) & 0xFFFF;
            if (top) crc ^= 0x8005;
        }
    };
    // Bytes 0 and 1 are outside the sum, and bytes 4 and 5 hold the stored CRC, so the side
    // information starts at 6. The shortest frame the tables allow, 8 kbit/s at 24000 Hz, has 24
    // bytes and still covers the 6 + 17 read here.
    feed(frame[2]);
    feed(frame[3]);
    for (std::size_t i = 0; i < h.sideInfoBytes; ++i) feed(frame[6 + i]);
    return crc == (static_cast<unsigned>(frame[4]) << 8 | frame[5]);
}

std::uint32_t BigEndian32(Bytes b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
           static_cast<std::uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

struct Tag {
    std::string kind;  // "Xing" (VBR) or "Info" (CBR)
    long frames = -1, bytes = -1;
    bool tocMonotonic = true;
    std::size_t frameBytes = 0;
};

// The tag sits after the header and the side information, also in a protected frame: readers
// (libmpg123, mp3val, mediainfo) look for it there without counting the CRC word.
std::optional<Tag> ReadTag(Bytes frame, const Header &h) {
    // For MPEG-1 stereo this is 4 + 32 = 36, for MPEG-1 mono 4 + 17 = 21.
    std::size_t at = 4 + h.sideInfoBytes;
    if (frame.size() < at + 8) return std::nullopt;
    const std::string id(frame.begin() + static_cast<long>(at), frame.begin() + static_cast<long>(at) + 4);
    if (id != "Xing" && id != "Info") return std::nullopt;
    Tag t;
    t.kind = id;
    t.frameBytes = frame.size();
    const std::uint32_t flags = BigEndian32(frame, at + 4);
    at += 8;
    // Optional fields are packed without gaps, so the position moves only past those whose flag is
    // set, and the calls must follow the order in the tag. A missing or cut field leaves its -1,
    // which Compare takes as nothing to check.
    auto next = [&](std::uint32_t flag, long &into) {
        if (!(flags & flag) || frame.size() < at + 4) return;
        into = static_cast<long>(BigEndian32(frame, at));
        at += 4;
    };
    next(1, t.frames);
    next(2, t.bytes);
    // The table has 100 entries. Equal neighbours are fine; only a smaller entry after a larger
    // one clears the flag.
    if ((flags & 4) && frame.size() >= at + 100)
        for (std::size_t i = at + 1; i < at + 100; ++i) t.tocMonotonic &= frame[i] >= frame[i - 1];
    return t;
}

template <class Range>
std::string JsonList(const Range &values, bool quoted) {
    std::string s = "[";
    for (const auto &v : values) {
        if (s.size() > 1) s += ", ";
        std::ostringstream item;
        item << v;
        s += quoted ? "\"" + item.str() + "\"" : item.str();
    }
    return s + "]";
}

// Holds a view of the stream, not a copy, so the bytes must outlive it. The counters and sets
// start empty and are never reset, so one object serves one Walk.
class Walker {
public:
    explicit Walker(Bytes stream) : stream_(stream) {}

    FrameWalk Walk(const std::map<std::string, std::string> &expect) {
        std::size_t at = 0;
        // A bad header ends the walk, because without its length the next frame cannot be located.
        // Compare still runs on what was gathered, so one break can also bring count mismatches.
        // An empty stream skips the loop and is judged by the expectations alone.
        while (at < stream_.size()) {
            const Header h = ParseHeader(stream_.subspan(at));
            if (!h.fault.empty()) {
                Fault(h.fault + " at byte " + std::to_string(at));
                break;
            }
            // Must come before the subspan call below, which requires the whole range to lie
            // inside the stream.
            if (at + h.bytes > stream_.size()) {
                Fault("the last frame is cut at byte " + std::to_string(at));
                break;
            }
            Take(stream_.subspan(at, h.bytes), h, at == 0);
            at += h.bytes;
        }
        Compare(expect);
        return Verdict();
    }

private:
    void Fault(const std::string &what) { faults_.push_back(what); }

    void Take(Bytes frame, const Header &h, bool first) {
        if (first) {
            first_ = h;
            tag_ = ReadTag(frame, h);
        } else if (h.version != first_.version || h.rate != first_.rate) {
            // The number is that of the audio frame, from 0. In a tagged stream the frame right
            // after the tag is therefore frame 0.
            Fault("version or sample rate changes at frame " + std::to_string(frames_));
        }
        if (h.crc && !CrcHolds(frame, h)) Fault("CRC-16 does not hold in frame " + std::to_string(frames_));
        ++counted_;
        // the tag frame's flags count too: a decoder that checks CRCs wants it protected alike
        for (auto &[name, value] : std::map<std::string, bool>{{"crc", h.crc},
                                                               {"copyright", h.copyright},
                                                               {"original", h.original},
                                                               {"private", h.privateBit}})
            flags_[name].insert(value ? 1 : 0);
        // Leaving before the sets below keeps the tag frame's own bit rate and mode out of them: a
        // 64 kbit/s tag frame ahead of 128 kbit/s audio still reads as a single 128.
        if (first && tag_) return;  // the tag frame carries no audio
        ++frames_;
        kbps_.insert(h.kbps);
        modes_.insert(kModes[h.mode]);
    }

    void Compare(const std::map<std::string, std::string> &expect) {
        if (tag_ && tag_->frames >= 0 && tag_->frames != frames_)
            Fault("the tag counts " + std::to_string(tag_->frames) + " frames, the stream has " +
                  std::to_string(frames_));
        // The byte count covers the whole stream with the tag frame in it, whereas the frame count
        // above leaves the tag frame out.
        if (tag_ && tag_->bytes >= 0 && static_cast<std::size_t>(tag_->bytes) != stream_.size())
            Fault("the tag counts " + std::to_string(tag_->bytes) + " bytes, the stream has " +
                  std::to_string(stream_.size()));
        if (tag_ && !tag_->tocMonotonic) Fault("the tag's table of contents goes backwards");
        for (const auto &[key, want] : expect) {
            const std::string seen = Seen(key);
            if (seen != want) Fault(key + " is " + (seen.empty() ? "mixed" : seen) + ", expected " + want);
        }
    }

    // The single value of a field over every audio frame (the flags: every frame); empty when
    // mixed or unknown.
    std::string Seen(const std::string &key) const {
        // With no frame walked, first_ holds only defaults, so every key but xing must answer
        // empty rather than report them.
        if (counted_ == 0) return key == "xing" ? "0" : "";
        // The first frame can speak for all of them here, since Take has already faulted any later
        // change of version or rate.
        if (key == "version") return first_.version;
        if (key == "rate") return std::to_string(first_.rate);
        if (key == "xing") return tag_ ? "1" : "0";
        if (key == "mode") return modes_.size() == 1 ? *modes_.begin() : "";
        if (key == "bitrate") return kbps_.size() == 1 ? std::to_string(*kbps_.begin()) : "";
        const auto f = flags_.find(key);
        return f != flags_.end() && f->second.size() == 1 ? std::to_string(*f->second.begin()) : "";
    }

    std::string TagJson() const {
        if (!tag_) return "null";
        return "{\"kind\": \"" + tag_->kind + "\", \"frames\": " + std::to_string(tag_->frames) +
               ", \"bytes\": " + std::to_string(tag_->bytes) +
               ", \"tag_frame_size\": " + std::to_string(tag_->frameBytes) +
               ", \"toc_monotonic\": " + (tag_->tocMonotonic ? "true" : "false") + "}";
    }

    FrameWalk Verdict() const {
        FrameWalk w;
        w.ok = faults_.empty();
        w.faults = faults_;
        w.frames = frames_;
        w.tagFrames = tag_ ? tag_->frames : -1;
        std::ostringstream j;
        j << "{\"frames\": " << frames_ << ", \"bytes\": " << stream_.size()
          << ", \"faults\": " << JsonList(faults_, true) << ", \"version\": \"" << first_.version
          << "\", \"rate\": " << first_.rate << ", \"bitrates\": " << JsonList(kbps_, false)
          << ", \"modes\": " << JsonList(modes_, true);
        for (const char *flag : {"crc", "copyright", "original", "private"})
            j << ", \"" << flag << "\": \"" << Seen(flag) << "\"";
        j << ", \"xing\": " << TagJson() << "}";
        w.json = j.str();
        return w;
    }

    Bytes stream_;
    Header first_;
    std::optional<Tag> tag_;
    long frames_ = 0, counted_ = 0;
    std::set<int> kbps_;
    std::set<std::string> modes_;
    std::map<std::string, std::set<int>> flags_;
    std::vector<std::string> faults_;
};

}  // namespace

// Scans the text instead of parsing it. The first match wins, which works for "frames" and "bytes"
// because Verdict writes the top-level ones ahead of those inside the tag object. Strings come
// back with their quotes, and an unknown key gives an empty string.
std::string FrameWalk::Field(const std::string &key) const {
    const std::string quoted = "\"" + key + "\": ";
    const auto at = json.find(quoted);
    if (at == std::string::npos) return {};
    auto begin = at + quoted.size(), end = begin;
    int depth = 0;
    for (; end < json.size(); ++end) {
        const char c = json[end];
        if (c == '[' || c == '{') ++depth;
        // A closing bracket at depth 0 belongs to the enclosing object, which is how the last key,
        // xing, ends without a comma. Commas inside a list or nested object are passed over
        // because depth is above 0 there.
        if (c == ']' || c == '}') {
            if (depth == 0) break;
            --depth;
        }
        if (c == ',' && depth == 0) break;
    }
    return json.substr(begin, end - begin);
}

FrameWalk WalkFrames(const std::filesystem::path &file, const std::map<std::string, std::string> &expect) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    FrameWalk w = Walker(bytes).Walk(expect);
    // The buffer iterators leave the stream's state alone, so a failed open still shows here as a
    // stream that is neither good nor at its end.
    if (!in.good() && !in.eof()) w.ok = false, w.faults.push_back("cannot read " + file.string());
    // The outside walker, when the build was given one, judges the same file beside ours. It
    // looks for the tag after a protected frame's CRC word, where libmpg123, mp3val and
    // mediainfo do not: to it a protected tag frame is an audio frame at the tag's own rate.
    std::map<std::string, std::string> outsideExpect = expect;
    // A clear low bit in the second byte marks the first frame as protected. Our own walk has
    // already checked both keys against the full expectations, so dropping them for the outside
    // walker loses no check.
    if (w.tagFrames >= 0 && bytes.size() > 1 && (bytes[1] & 1) == 0) {
        outsideExpect.erase("xing");
        outsideExpect.erase("bitrate");
    }
    // A walker that did not run leaves the verdict as it was.
    if (const OutsideVerdict outside = RunOutsideFrameWalker(file, outsideExpect); outside.ran && !outside.ok) {
        w.ok = false;
        w.faults.push_back("the outside frame walker: " + outside.output);
        w.json += "\noutside frame walker: " + outside.output;
    }
    return w;
}

}  // namespace stream_test
