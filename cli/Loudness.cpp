#include "Loudness.h"

#include <soxr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "HalfBandDecimator.h"
#include "KWeighting.h"
#include "TruePeak.h"

namespace {

constexpr double AbsoluteGate = -70.0, RelativeGate = -10.0;
constexpr double Silence = -std::numeric_limits<double>::infinity();

double EnergyOf(double Lufs) { return std::pow(10.0, (Lufs + 0.691) / 10.0); }
double LufsOf(double Energy) { return -0.691 + 10.0 * std::log10(Energy); }
double BinLufs(int Bin) { return Bin / 100.0; }

}  // namespace

bool Loudness::Silent() const { return !std::isfinite(Integrated); }

// The blocks are 400 ms every 100 ms, as R128 gates them: the K-weighted energy of each 100 ms
// as it ends, and a block is the mean of four.
struct LoudnessMeter::State {
    std::optional<HalfBandDecimator> Decimator;  // to a half or a quarter of the source's rate
    soxr_t Resampler = nullptr;                  // to any other
    int Channels;
    double Weight;                 // of each channel's energy
    std::size_t Step;              // frames of 100 ms at the measured rate
    std::size_t InStep = 0;        // frames of the current 100 ms already added
    double StepEnergy = 0;         // their K-weighted energy
    std::uint64_t Steps = 0;       // whole 100 ms added
    std::array<double, 4> Last{};  // the mean energies of the last four 100 ms
    BlockHistogram Blocks;
    std::optional<KWeighting> Filter;
    std::optional<TruePeak> Peak;

    void Consume(const std::int16_t *Values, std::size_t Count);
    // Count frames written at Peak's room.
    void Measure(std::size_t Count) {
        const float *Frames = Peak->Room(Count);
        for (std::size_t At = 0; At < Count;) {
            const std::size_t Take = std::min(Count - At, Step - InStep);
            StepEnergy += Filter->Energy(Frames + At * static_cast<std::size_t>(Channels), Take);
            At += Take;
            if ((InStep += Take) == Step) {
                InStep = 0;
                Ended100ms();
            }
        }
        Peak->Add(Count);
    }
    void Ended100ms() {
        Last[Steps++ % 4] = Weight * StepEnergy / static_cast<double>(Step);
        StepEnergy = 0;
        if (Steps < 4) return;
        const double Energy = (Last[0] + Last[1] + Last[2] + Last[3]) / 4;
        if (Energy > 0 && LufsOf(Energy) >= AbsoluteGate)
            ++Blocks[static_cast<int>(std::lround(LufsOf(Energy) * 100))];
    }
};

LoudnessMeter::LoudnessMeter(int Channels, std::uint32_t SourceRate, std::uint32_t Mp3Rate)
    : FState(std::make_unique<State>()) {
    State &S = *FState;
    S.Channels = Channels;
    // One channel plays from both speakers: measured as the two channels it becomes, so a mono
    // file plays as loud as the same music in stereo.
    S.Weight = Channels == 1 ? 2.0 : 1.0;
    // Values made at a higher rate hold the same music, nothing more: measured at the source's
    // rate they read the same but for the filter's own small differences from rate to rate
    // (0.03 LU from 32 kHz up, 0.1 below), and spare the resampling, which costs four times
    // the rest of the meter. A lower rate loses what lies above its half: resampled to it (to
    // a half or a quarter, the hi-res case, by half-band filters at a fraction of libsoxr's
    // cost; to any other part by libsoxr). So is a source below the filter's least rate (the
    // few values of it cost little).
    const std::uint32_t Rate = SourceRate < MinimumKWeightingRate ? Mp3Rate : std::min(SourceRate, Mp3Rate);
    S.Step = (Rate + 5) / 10;  // 100 ms, as libebur128 counts it
    S.Filter.emplace(Channels, Rate);
    S.Peak.emplace(Channels, Rate);
    if (const int Factor = HalfBandDecimator::FactorOf(SourceRate, Rate)) {
        S.Decimator.emplace(Channels, Factor);
    } else if (Rate != SourceRate) {
        const soxr_io_spec_t Io = soxr_io_spec(SOXR_INT16_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t Quality = soxr_quality_spec(SOXR_HQ, 0);
        soxr_error_t Error = nullptr;
        S.Resampler =
            soxr_create(SourceRate, Mp3Rate, static_cast<unsigned>(Channels), &Error, &Io, &Quality, nullptr);
        if (Error) throw std::runtime_error(std::string("cannot measure the loudness: ") + Error);
    }
}

void LoudnessMeter::State::Consume(const std::int16_t *Values, std::size_t Count) {
    State &S = *this;
    const std::size_t C = static_cast<std::size_t>(S.Channels);
    std::size_t Frames = Count / C;
    // A piece at a time, so that the values stay in the nearest cache for both passes.
    constexpr std::size_t Piece = 2048;
    if (S.Decimator) {
        for (std::size_t At = 0; At < Frames; At += Piece) {
            const std::size_t Take = std::min(Piece, Frames - At);
            S.Measure(S.Decimator->Add(Values + At * C, Take, S.Peak->Room(S.Decimator->Most(Take))));
        }
        return;
    }
    if (!S.Resampler) {
        for (std::size_t At = 0; At < Frames; At += Piece) {
            const std::size_t Take = std::min(Piece, Frames - At);
            float *Into = S.Peak->Room(Take);
            const std::int16_t *From = Values + At * C;
            for (std::size_t i = 0; i < Take * C; ++i) Into[i] = static_cast<float>(From[i]) * (1.0f / 32768);
            S.Measure(Take);
        }
        return;
    }
    const std::size_t Room = Piece;  // a higher rate takes turns
    while (Frames > 0) {
        std::size_t Taken = 0, Made = 0;
        const std::size_t Give = std::min(Frames, Piece);
        if (soxr_error_t Error =
                soxr_process(S.Resampler, Values, Give, &Taken, S.Peak->Room(Room), Room, &Made))
            throw std::runtime_error(std::string("cannot measure the loudness: ") + Error);
        S.Measure(Made);
        if (Taken == 0 && Made == 0) break;
        Values += Taken * C;
        Frames -= Taken;
    }
}

void LoudnessMeter::Add(const std::int16_t *Values, std::size_t Count) { FState->Consume(Values, Count); }

LoudnessMeter::~LoudnessMeter() {
    if (FState->Resampler) soxr_delete(FState->Resampler);
}

Loudness LoudnessMeter::Finish() {
    State &S = *FState;
    if (S.Decimator) {
        const std::vector<float> Rest = S.Decimator->Finish();
        const std::size_t Frames = Rest.size() / static_cast<std::size_t>(S.Channels);
        std::copy(Rest.begin(), Rest.end(), S.Peak->Room(Frames));
        S.Measure(Frames);
    }
    if (S.Resampler) {
        // What the resampler still holds.
        const std::size_t Room = 4096;
        for (std::size_t Made = 1; Made > 0;) {
            if (soxr_error_t Error =
                    soxr_process(S.Resampler, nullptr, 0, nullptr, S.Peak->Room(Room), Room, &Made))
                throw std::runtime_error(std::string("cannot measure the loudness: ") + Error);
            S.Measure(Made);
        }
    }
    Loudness L;
    L.Blocks = std::move(S.Blocks);
    L.Integrated = AlbumLoudness({&L.Blocks});  // the gating of one file as of many
    L.Peak = S.Peak->Finish();
    return L;
}

std::string GainText(double Lufs) {
    char Text[32];
    std::snprintf(Text, sizeof Text, "%.2f dB", ReferenceLoudness - Lufs);
    return Text;
}

std::string PeakText(double Peak) {
    char Text[32];
    std::snprintf(Text, sizeof Text, "%.6f", Peak);
    return Text;
}

double AlbumLoudness(const std::vector<const BlockHistogram *> &Files) {
    double Sum = 0;
    std::uint64_t Count = 0;
    for (const BlockHistogram *H : Files)
        for (const auto &[Bin, N] : *H) Sum += EnergyOf(BinLufs(Bin)) * static_cast<double>(N), Count += N;
    if (Count == 0) return Silence;
    const double Gate = LufsOf(Sum / static_cast<double>(Count)) + RelativeGate;
    Sum = 0, Count = 0;
    for (const BlockHistogram *H : Files)
        for (const auto &[Bin, N] : *H)
            if (BinLufs(Bin) >= Gate) Sum += EnergyOf(BinLufs(Bin)) * static_cast<double>(N), Count += N;
    return Count == 0 ? Silence : LufsOf(Sum / static_cast<double>(Count));
}

std::string LoudnessText(const Loudness &L) {
    char Figures[64];
    std::snprintf(Figures, sizeof Figures, "%.17g %.17g", L.Silent() ? -1000.0 : L.Integrated, L.Peak);
    std::string Text = Figures;
    for (const auto &[Bin, N] : L.Blocks) {
        Text += ' ';
        Text += std::to_string(Bin);
        Text += ':';
        Text += std::to_string(N);
    }
    return Text;
}

Loudness ParseLoudness(const std::string &Text) {
    std::istringstream In(Text);
    Loudness L;
    In >> L.Integrated >> L.Peak;
    if (!In) throw std::runtime_error("a worker's loudness figures cannot be read");
    if (L.Integrated <= -1000.0) L.Integrated = Silence;
    for (std::string Pair; In >> Pair;) {
        const auto Colon = Pair.find(':');
        if (Colon == std::string::npos)
            throw std::runtime_error("a worker's loudness figures cannot be read");
        L.Blocks[std::stoi(Pair.substr(0, Colon))] += std::stoull(Pair.substr(Colon + 1));
    }
    return L;
}
