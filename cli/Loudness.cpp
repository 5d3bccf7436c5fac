#include "Loudness.h"

#include <ebur128.h>
#include <pthread.h>
#include <soxr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

constexpr double AbsoluteGate = -70.0, RelativeGate = -10.0;
constexpr double Silence = -std::numeric_limits<double>::infinity();

double EnergyOf(double Lufs) { return std::pow(10.0, (Lufs + 0.691) / 10.0); }
double LufsOf(double Energy) { return -0.691 + 10.0 * std::log10(Energy); }
double BinLufs(int Bin) { return Bin / 100.0; }

}  // namespace

bool Loudness::Silent() const { return !std::isfinite(Integrated); }

// The largest magnitude of one phase of the oversampled values over Count outputs: eight at a
// time, the taps' sum kept in registers. AVX2 where the processor has it (without FMA, so that
// every processor gives the same figure).
using Floats8 = float __attribute__((vector_size(32)));

__attribute__((target_clones("avx2", "default"))) float PhaseMost(const float *W, const float *H,
                                                                  std::size_t Count) {
    Floats8 Most{};
    std::size_t n = 0;
    for (; n + 8 <= Count; n += 8) {
        Floats8 Sum{};
        for (int k = 0; k < 12; ++k) {
            Floats8 X;
            std::memcpy(&X, W + n + static_cast<std::size_t>(k), sizeof X);
            Sum += H[k] * X;
        }
        const Floats8 Magnitude = Sum < 0 ? -Sum : Sum;
        Most = Magnitude > Most ? Magnitude : Most;
    }
    float Result = 0;
    for (int j = 0; j < 8; ++j) Result = std::max(Result, Most[j]);
    for (; n < Count; ++n) {
        float Sum = 0;
        for (int k = 0; k < 12; ++k) Sum += H[k] * W[n + static_cast<std::size_t>(k)];
        Result = std::max(Result, std::abs(Sum));
    }
    return Result;
}

// The true peak: the values oversampled (4 times below 96 kHz, twice below 192 kHz) by a
// Hann-windowed sinc of 12 taps a phase, as libebur128's true-peak mode does. Done here
// because that mode tripled the meter's cost: a stretch whose values cannot reach the peak so
// far, even with every tap's gain adding up, is not oversampled at all.
class TruePeak {
public:
    TruePeak(int Channels, std::uint32_t Rate)
        : FChannels(Channels),
          FFactor(Rate < 96000    ? 4
                  : Rate < 192000 ? 2
                                  : 1),
          FHistory(static_cast<std::size_t>(Channels) * (Taps - 1), 0.0f) {
        for (int p = 1; p < FFactor; ++p) {
            std::array<float, Taps> &H = FPhases[static_cast<std::size_t>(p)];
            double Gain = 0;
            for (int k = 0; k < Taps; ++k) {
                // The value at n + p/F from x[n - 5 + k]: its distance from that value.
                const double T = (Taps / 2 - 1 - k) + static_cast<double>(p) / FFactor;
                const double Sinc = std::sin(M_PI * T) / (M_PI * T);
                H[static_cast<std::size_t>(k)] =
                    static_cast<float>(Sinc * 0.5 * (1 + std::cos(M_PI * T / (Taps / 2))));
                Gain += std::abs(H[static_cast<std::size_t>(k)]);
            }
            FBound = std::max(FBound, Gain);
        }
    }

    // Interleaved frames, in order.
    void Add(const float *Frames, std::size_t Count) {
        for (std::size_t At = 0; At < Count; At += Stretch)
            AddStretch(Frames + At * Channels(), std::min(Stretch, Count - At));
    }
    // The values after the last are silence, as a player's are.
    double Finish() {
        const std::vector<float> Silence(static_cast<std::size_t>(Taps / 2) * Channels(), 0.0f);
        Add(Silence.data(), Taps / 2);
        return FPeak;
    }

private:
    static constexpr int Taps = 12;
    static constexpr std::size_t Stretch = 256;
    std::size_t Channels() const { return static_cast<std::size_t>(FChannels); }

    void AddStretch(const float *Frames, std::size_t Count) {
        const std::size_t C = Channels(), Keep = Taps - 1;
        // History then the stretch, per channel; the values between are those with all taps known.
        FWork.resize(C * (Keep + Count));
        float Highest = 0;
        for (std::size_t c = 0; c < C; ++c) {
            float *W = FWork.data() + c * (Keep + Count);
            std::copy_n(FHistory.data() + c * Keep, Keep, W);
            for (std::size_t i = 0; i < Count; ++i) W[Keep + i] = Frames[i * C + c];
            for (std::size_t i = 0; i < Keep + Count; ++i) Highest = std::max(Highest, std::abs(W[i]));
            std::copy_n(W + Count, Keep, FHistory.data() + c * Keep);
        }
        FPeak = std::max(FPeak, static_cast<double>(Highest));  // the values themselves are phase 0
        if (FFactor == 1 || Highest * FBound <= FPeak) return;
        for (std::size_t c = 0; c < C; ++c) {
            const float *W = FWork.data() + c * (Keep + Count);
            for (int p = 1; p < FFactor; ++p)
                FPeak = std::max(FPeak, static_cast<double>(PhaseMost(
                                            W, FPhases[static_cast<std::size_t>(p)].data(), Count)));
        }
    }

    int FChannels, FFactor;
    std::array<std::array<float, Taps>, 4> FPhases{};
    double FBound = 1;  // the most any phase can give of the largest value under its taps
    double FPeak = 0;
    std::vector<float> FHistory, FWork;
};

// The blocks are 400 ms every 100 ms, as R128 gates them: libebur128 gives the K-weighted
// energy of each 100 ms as it ends, and a block is the mean of four.
struct LoudnessMeter::State {
    ebur128_state *Meter = nullptr;
    soxr_t Resampler = nullptr;
    int Channels;
    std::size_t Step;              // frames of 100 ms at the measured rate
    std::size_t InStep = 0;        // frames of the current 100 ms already added
    std::uint64_t Steps = 0;       // whole 100 ms added
    std::array<double, 4> Last{};  // the energies of the last four 100 ms
    BlockHistogram Blocks;
    std::optional<TruePeak> Peak;
    std::vector<float> Resampled;

    void Consume(const std::int16_t *Values, std::size_t Count);
    void Measure(const float *Frames, std::size_t Count) {
        Peak->Add(Frames, Count);
        while (Count > 0) {
            const std::size_t Take = std::min(Count, Step - InStep);
            if (ebur128_add_frames_float(Meter, Frames, Take) != EBUR128_SUCCESS)
                throw std::runtime_error("cannot measure the loudness: out of memory");
            Frames += Take * static_cast<std::size_t>(Channels);
            Count -= Take;
            if ((InStep += Take) == Step) {
                InStep = 0;
                Ended100ms();
            }
        }
    }
    void Ended100ms() {
        double Lufs = Silence;
        if (ebur128_loudness_window(Meter, 100, &Lufs) != EBUR128_SUCCESS) return;
        Last[Steps++ % 4] = std::isfinite(Lufs) ? EnergyOf(Lufs) : 0.0;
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
    S.Meter = ebur128_init(static_cast<unsigned>(Channels), Mp3Rate, EBUR128_MODE_M);
    if (!S.Meter) throw std::runtime_error("cannot measure the loudness: out of memory");
    // One channel plays from both speakers: measured as the two channels it becomes, so a mono
    // file plays as loud as the same music in stereo.
    if (Channels == 1 && ebur128_set_channel(S.Meter, 0, EBUR128_DUAL_MONO) != EBUR128_SUCCESS)
        throw std::runtime_error("cannot measure the loudness of one channel as two");
    S.Step = Mp3Rate / 10;  // as libebur128 counts a window of 100 ms
    S.Peak.emplace(Channels, Mp3Rate);
    if (SourceRate != Mp3Rate) {
        const soxr_io_spec_t Io = soxr_io_spec(SOXR_INT16_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t Quality = soxr_quality_spec(SOXR_HQ, 0);
        soxr_error_t Error = nullptr;
        S.Resampler =
            soxr_create(SourceRate, Mp3Rate, static_cast<unsigned>(Channels), &Error, &Io, &Quality, nullptr);
        if (Error) {
            ebur128_destroy(&S.Meter);
            throw std::runtime_error(std::string("cannot measure the loudness: ") + Error);
        }
    }
}

void LoudnessMeter::State::Consume(const std::int16_t *Values, std::size_t Count) {
    State &S = *this;
    std::size_t Frames = Count / static_cast<std::size_t>(S.Channels);
    if (!S.Resampler) {
        S.Resampled.resize(Count);
        for (std::size_t i = 0; i < Count; ++i) S.Resampled[i] = static_cast<float>(Values[i] / 32768.0);
        return S.Measure(S.Resampled.data(), Frames);
    }
    const std::size_t Room = Frames * 2 + 64;  // what a doubled rate makes; a higher one takes turns
    S.Resampled.resize(Room * static_cast<std::size_t>(S.Channels));
    while (Frames > 0) {
        std::size_t Taken = 0, Made = 0;
        if (soxr_error_t Error =
                soxr_process(S.Resampler, Values, Frames, &Taken, S.Resampled.data(), Room, &Made))
            throw std::runtime_error(std::string("cannot measure the loudness: ") + Error);
        S.Measure(S.Resampled.data(), Made);
        if (Taken == 0 && Made == 0) break;
        Values += Taken * static_cast<std::size_t>(S.Channels);
        Frames -= Taken;
    }
}

// The values go to the thread in copies, a bounded number waiting, so that a meter that falls
// behind holds the encoder back rather than filling the memory.
struct LoudnessMeter::Thread {
    static constexpr std::size_t MostWaiting = 8, Batch = 1 << 15;
    std::mutex Lock;
    std::condition_variable Changed;
    std::deque<std::vector<std::int16_t>> Waiting;
    bool Ending = false;
    std::exception_ptr Failure;
    std::thread Runner;
    std::vector<std::int16_t> Filling;  // the encoder's side only

    explicit Thread(State &S) {
        // Signals are the encoding thread's to take.
        sigset_t All, Old;
        sigfillset(&All);
        pthread_sigmask(SIG_SETMASK, &All, &Old);
        Runner = std::thread([this, &S] { Run(S); });
        pthread_sigmask(SIG_SETMASK, &Old, nullptr);
    }
    ~Thread() { End(); }

    void Run(State &S) {
        for (;;) {
            std::vector<std::int16_t> Values;
            {
                std::unique_lock<std::mutex> Hold(Lock);
                Changed.wait(Hold, [&] { return Ending || !Waiting.empty(); });
                if (Waiting.empty()) return;
                Values = std::move(Waiting.front());
                Waiting.pop_front();
            }
            Changed.notify_all();
            try {
                if (!Failure) S.Consume(Values.data(), Values.size());
            } catch (...) {
                std::lock_guard<std::mutex> Hold(Lock);
                Failure = std::current_exception();
            }
        }
    }
    // Chunks are gathered to about 0.4 s before they are handed over: a hand-over per chunk
    // cost as much as a third of the measuring.
    void Put(const std::int16_t *Values, std::size_t Count) {
        Filling.insert(Filling.end(), Values, Values + Count);
        if (Filling.size() >= Batch) HandOver();
    }
    // Raises what the thread met, unless it is the last hand-over (Finish raises it then).
    void HandOver(bool Raise = true) {
        {
            std::unique_lock<std::mutex> Hold(Lock);
            Changed.wait(Hold, [&] { return Waiting.size() < MostWaiting; });
            if (Failure && Raise) std::rethrow_exception(Failure);
            if (!Failure) Waiting.push_back(std::move(Filling));
        }
        Changed.notify_all();
        Filling = {};
        Filling.reserve(Batch + 8192);
    }
    void End() {
        if (!Filling.empty()) HandOver(false);
        {
            std::lock_guard<std::mutex> Hold(Lock);
            Ending = true;
        }
        Changed.notify_all();
        if (Runner.joinable()) Runner.join();
    }
};

void LoudnessMeter::Add(const std::int16_t *Values, std::size_t Count) {
    if (!FThread) FThread = std::make_unique<Thread>(*FState);
    FThread->Put(Values, Count);
}

LoudnessMeter::~LoudnessMeter() {
    FThread.reset();  // before the state it works on
    if (FState->Resampler) soxr_delete(FState->Resampler);
    ebur128_destroy(&FState->Meter);
}

Loudness LoudnessMeter::Finish() {
    if (FThread) {
        FThread->End();
        if (FThread->Failure) std::rethrow_exception(FThread->Failure);
        FThread.reset();
    }
    State &S = *FState;
    if (S.Resampler) {
        // What the resampler still holds.
        const std::size_t Room = 4096;
        S.Resampled.resize(Room * static_cast<std::size_t>(S.Channels));
        for (std::size_t Made = 1; Made > 0;) {
            if (soxr_error_t Error =
                    soxr_process(S.Resampler, nullptr, 0, nullptr, S.Resampled.data(), Room, &Made))
                throw std::runtime_error(std::string("cannot measure the loudness: ") + Error);
            S.Measure(S.Resampled.data(), Made);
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
