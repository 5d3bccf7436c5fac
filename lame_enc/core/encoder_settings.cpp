#include "encoder_settings.h"

#include <algorithm>
#include <cmath>

namespace lame_enc {

LoopSettings LoopSettingsFor(const EncoderSettings &s) {
    const Preset preset = s.preset;
    LoopSettings l;
    // However much the model allows, a band keeps this much signal-to-noise ratio: a safety
    // against thresholds that are too generous in loud bands. In CBR the rate loop raises all
    // bands' noise alike from there, so a high floor mostly shapes the noise where bits allow
    // (measured with bench/perceptual: 25 dB beats 15 at 128 and 192 kbit/s).
    l.minBandSnrDb = 25.0f;
    // Nor is a band asked for more than this: beyond it the noise is far below anything the
    // model's spreading can justify, and such a demand would starve the granule's other bands.
    l.maxBandSnrDb = 40.0f;
    switch (preset) {
    case Preset::Low:
        l.refinePasses = 0;
        l.exactTargets = false;
        l.minBandSnrDb = 12.0f;
        l.maxBandSnrDb = 35.0f;
        l.finalSearch = RegionSearch::Default;
        break;
    case Preset::High:
        // The refinement passes are what HIGH's time buys; in CBR a ceiling above NORMAL's 40 dB
        // only starved the other bands (the perceptual measure: 0.2 dB worse at 128 and 192).
        l.refinePasses = 2;
        l.minBandSnrDb = 26.0f;
        // When the bits run short, every band's allowed noise is raised alike and each band gets
        // its exact target again, rather than one global_gain raising all bands' steps alike
        // (CBR; VBR's scale was tuned without it).
        l.noiseSearch = !s.vbr;
        // Nor does that raise empty a band: it stops 6 dB below the band's energy, so quiet treble
        // keeps a few lines instead of coming and going from granule to granule (PEAQ: 96 joint
        // +0.05, orchestra at 44.1 kHz +0.37; 3 dB gave half of that, 10 dB no more). Below 48
        // kbit/s per channel those lines cost what the rest needed (80 joint: pop -0.18).
        if (s.kbps >= 48 * s.format.channels) l.keepBandSnrDb = 6.0f;
        // At 32 kHz the raise grows towards the treble: by 30 % per octave above 6 kHz (up to
        // 42 % at 16 kHz), so a squeeze takes its bits from there first and leaves the bands below
        // nearer their targets. PEAQ on the 32 kHz items, tuned / held out: 128 joint +0.020 /
        // +0.032, 96 joint +0.024 / +0.028, 192 stereo +0.030 / +0.052, 112 joint +0.076 / +0.007,
        // 192 joint +0.018 / +0.030; no item worse by more than 0.03 there (the clave at 160 joint
        // 0.10). The raise tilted the other way lost 0.1 at every rate, in long blocks alone it
        // gained less; a fixed tilt of the targets (3 dB per octave) gained as much on dense music
        // but cost the clave and the voice up to 0.11 (their granules are rarely squeezed). Below
        // 48 and above 96 kbit/s per channel the voice (80 joint) and the clave (256 joint) lost
        // 0.16 and 0.06; at 44.1 kHz it gained within the measure's noise (+0.005).
        if (s.format.sampleRate == 32000 && s.kbps >= 48 * s.format.channels &&
            s.kbps <= 96 * s.format.channels)
            l.trebleRaise = 0.3f;
        break;
    case Preset::Normal:
    case Preset::Voice:
        l.refinePasses = 0;
        l.exactTargets = false;
        break;
    }
    // In CBR, where the rate affords it, the model's allowed noise counts 18 dB lower, so its
    // shape decides where each band lies between the floor and the ceiling; at its own level
    // nearly every band sat at the floor and the noise followed the signal's spectrum alone.
    // The rate loop raises all bands from there as before. PEAQ: 128 joint HIGH +0.09, NORMAL
    // +0.07, 96 joint HIGH +0.09, 192 +0.05..0.07, no item worse by more than 0.1; -20 dB
    // gained 0.01 more but lost 0.13 on pop at 32 kHz, -13 and -16 dB less with items lost.
    // Below 48 kbit/s per channel (HIGH) or 64 (NORMAL, whose squeeze raises every step alike;
    // joint stereo counting 15 % more, as for the bandwidth) the shape cost items up to 0.6
    // (80 joint) and 0.2 (96 and 112 stereo NORMAL: pop at 32 kHz, rock at 44.1).
    const int perChannel = s.kbps / std::max(s.format.channels, 1);
    const float jointPerChannel = static_cast<float>(perChannel) * (s.format.mode == kJointStereo ? 1.15f : 1.0f);
    if (!s.vbr && ((preset == Preset::High && perChannel >= 48) || (preset == Preset::Normal && jointPerChannel >= 64.0f)))
        l.noiseMargin = 0.0158f;  // -18 dB
    // With that shape, from 64 kbit/s per channel the floor is 20 dB: the model may leave noisy
    // bands coarser than before (PEAQ: 128 joint HIGH +0.05, NORMAL +0.03, 160 +0.06, 192 joint
    // +0.035, stereo +0.02, no item worse by 0.1; 17 dB and lower lost the 48 kHz ensemble 0.16).
    if (!s.vbr && (preset == Preset::Normal || preset == Preset::High) && perChannel >= 64) l.minBandSnrDb = 20.0f;
    // At 32 kHz HIGH's floor lies 3 dB lower from 48 kbit/s per channel: there the model's shape
    // spends the rate's extra bits per sample better than the floor's SNR in noisy bands (PEAQ,
    // mean of the 32 kHz items: 96 joint +0.053, 112 +0.052, 128 +0.042, 160 +0.027, 192 +0.011,
    // 192 stereo +0.022; no item worse by more than 0.04). Below it the clave lost 0.17 at 64
    // joint; NORMAL's items moved both ways, a floor 3 dB higher lost at every rate.
    // Up to 64 kbit/s per channel (96..128 joint) 9 dB lower: PEAQ, the 32 kHz items tuned / held
    // out, 96 joint +0.09 / +0.06, 112 +0.07 / +0.07, 128 +0.03 / +0.004, the clave at most -0.06.
    // Above it 9 dB cost the clave 0.07 at 160 joint and gained little.
    if (!s.vbr && preset == Preset::High && s.format.sampleRate == 32000 && perChannel >= 48)
        l.minBandSnrDb -= perChannel <= 64 ? 9.0f : 3.0f;
    // There, with the squeeze's raise growing towards the treble, the squeeze keeps 3 dB of a
    // band's SNR instead of 6: PEAQ on the 32 kHz items, tuned / held out, 96 joint +0.044 /
    // +0.040, 112 +0.004 / +0.045, 128 +0.014 / +0.015 (orchestra 32k -0.07 at 112, no other
    // item worse by more than 0.03). 2 dB gained as much at 96 and 128, 1 dB and none less; 4
    // and 5 dB less. Above 64 kbit/s per channel it moved the items within +-0.02.
    if (!s.vbr && preset == Preset::High && s.format.sampleRate == 32000 && perChannel >= 48 &&
        perChannel <= 64)
        l.keepBandSnrDb = 3.0f;
    // At 44.1 kHz at 48..55 kbit/s per channel (96 joint, 96 stereo), where HIGH first takes the
    // model's shape, the model's allowed noise rises 3 dB per octave above 6 kHz (4.5 dB at 17
    // kHz): PEAQ on the 44.1 kHz items, tuned / held out, 96 joint +0.036 / +0.037, 96 stereo
    // +0.018 / +0.020, no item worse by more than 0.04 (djembe). 2 and 4 dB, or from 4, 5 or 8
    // kHz, gained less; at 64..256 kbit/s joint it moved the means by -0.014..+0.009 (voice 44k
    // -0.12 at 160 joint); with the 32 kHz tilted raise beside it 128 joint lost 0.014.
    // There the floor is 20 dB, as from 64 kbit/s per channel: with the model's shape the noisy
    // bands may go coarser (96 joint +0.072 / +0.143, 96 stereo +0.112 / +0.200, the djembe
    // +0.08..0.05, no item worse by more than 0.02); 4 and 9 dB lower gained less; at 112 stereo
    // (56 per channel) it lost 0.04 (battle -0.20), below 48 per channel 0.08 (80 joint).
    if (!s.vbr && preset == Preset::High && s.format.sampleRate == 44100 && perChannel >= 48 &&
        perChannel < 56) {
        l.trebleTiltDb = 3.0f;
        l.minBandSnrDb = 20.0f;
    }
    // At 48 kHz HIGH's floor lies 4 dB lower in joint stereo from 48 up to 64 kbit/s per channel
    // (96 and 112 joint), now that full-band sources are among the items: PEAQ on the 48 kHz
    // items, tuned / held out, 96 joint +0.12 / +0.07, 112 joint +0.10 / +0.06, no item worse by
    // more than 0.03. In stereo mode it lost held-out items (96 stereo: speech -0.10; 112: the
    // ensemble B -0.07); 6 dB cost the ensemble B 0.06 at 96 joint; at 128 joint (64 per channel)
    // 1..3 dB gained 0.02..0.04 but cost the crowd noise or the ensemble B 0.05.
    if (!s.vbr && preset == Preset::High && s.format.sampleRate == 48000 && s.format.mode == kJointStereo &&
        perChannel >= 48 && perChannel < 64)
        l.minBandSnrDb -= 4.0f;
    // ... and from 80 up to 96 kbit/s per channel (160 and 192) 6 dB lower in joint stereo, 3 in
    // stereo mode (two channels): PEAQ, tuned / held out, 160 joint +0.058 / +0.029, 160 stereo
    // +0.023 / +0.011, 192 joint +0.029 / +0.031, 192 stereo +0.018 / +0.011, no item worse by
    // more than 0.04. 3 dB in joint stereo gained half; 6 in stereo mode cost the chiptune 0.12
    // at 192; at 224 joint 6 dB moved the means by +0.01..0.02 only.
    if (!s.vbr && preset == Preset::High && s.format.sampleRate == 48000 && s.format.channels == 2 &&
        perChannel >= 80 && perChannel <= 96)
        l.minBandSnrDb -= s.format.mode == kJointStereo ? 6.0f : 3.0f;
    // Where the model's shape is not used, long bands below 500 Hz keep the ceiling's SNR in CBR
    // whatever the model allows: the noise under bass notes and kicks is what the perceptual
    // measure found first (NORMAL and HIGH). With the shape the model keeps the bass itself
    // (PEAQ without the rule there: 128 joint HIGH +0.02, NORMAL +0.03, 96 joint HIGH +0.03, 112
    // +0.025, 192 +0.01; with the rule gone everywhere, 96 joint NORMAL lost 0.07 and 80 0.05).
    if (!s.vbr && (preset == Preset::Normal || preset == Preset::High) && l.noiseMargin == 1.0f) l.bassTopHz = 500.0f;
    // In CBR the band without scalefactor (above 16 kHz at 44.1 and 48 kHz, 15.3 at 32) may lower
    // global_gain by at most 16 steps (24 dB) from what the other bands need: on recorded music
    // its quiet content otherwise held the whole granule at a far finer step than the model asks.
    if (!s.vbr) l.maxTopBandPull = 16;
    // ... and further where that costs little: as long as the bands global_gain then codes finer
    // than their own targets (mostly narrow bass bands, the loudest) add up to at most 600
    // line-steps. PEAQ: every table setting better by 0.002..0.023, most on the 32 kHz items
    // (rock 32k +0.14 at 128 joint HIGH); 400 gained half of it, 1000 lost 128 joint NORMAL.
    if (!s.vbr) l.topBandPullCost = 600.0f;
    // VBR has no floor: the model's thresholds, shifted by the quality, decide alone. A floor
    // buys SNR in bands the model would leave, at a steep price in size: with 4 dB the scale
    // bunched at 205..265 kbit/s and lost 1.5..5 dB of NMR to CBR at the same rate (measured with
    // bench/perceptual --vbr).
    // Nor is a band asked for more than 22 dB: beyond that the model's demands in tonal bands took
    // the bits the rest of the granule needed (at the high qualities VBR lost 0.5..1 dB of NMR to
    // CBR at the same rate with CBR's ceilings of 40..45 dB, none with 22).
    // From q3 to q5 the ceiling lies 28 dB above the quality's offset (38.3, 35.9, 33.6 dB), as in
    // CBR, where it moves with the squeeze's raise: with the bands kept below, the tonal bands'
    // demands no longer starve the rest (PEAQ at rates 0.4..0.6 % higher, the offsets raised
    // 0.4..0.7 dB: q3 +0.015, q4 +0.027, q5 +0.008 against CBR; q6 lost 0.011).
    if (s.vbr) {
        l.minBandSnrDb = 0.0f;
        l.maxBandSnrDb = s.vbrQuality >= 3 && s.vbrQuality <= 5 ? 28.0f - ThresholdOffsetFor(s) : 22.0f;
    }
    // What CBR's squeeze keeps, VBR keeps up to q8: a band that the model at CBR's level (18 dB
    // below its own) would code keeps 6 dB of SNR however far the quality's offset raises its
    // allowed noise, instead of vanishing from granule to granule. PEAQ, at rates 0..2 % higher:
    // q3 +0.05, q4 +0.06, q5 +0.07 (chiptune, elvish harp, crowd noise up to +0.26). At q6..q8
    // 6 dB cost piano, orchestra and ensemble at 32 and 48 kHz up to 0.35 once the rate was
    // held; q6 keeps 3 dB where the model 21 dB below its own codes the band (+0.14: voice,
    // ensembles, chiptune up to +0.5), q7 and q8 1.5 dB (+0.07, +0.02: the 32 kHz piano limits
    // both). q9 keeps none (not tried).
    struct Keep {
        float snrDb, levelDb;
    };
    constexpr Keep kKeep[10] = {{6, -18}, {6, -18}, {6, -18},   {6, -18},   {6, -18},
                                {6, -18}, {3, -21}, {1.5f, -18}, {1.5f, -18}, {0, 0}};
    if (s.vbr) {
        const Keep &k = kKeep[std::clamp(s.vbrQuality, 0, 9)];
        l.keepBandSnrDb = k.snrDb;
        if (k.snrDb > 0.0f) l.keepMargin = std::pow(10.0f, 0.1f * (k.levelDb - ThresholdOffsetFor(s)));
    }
    // In loud granules (from about 5 dB below a full-scale square's energy) no band decodes with
    // more than 1.1 times its energy: at 32 kbit/s a square 1 dB below full scale otherwise came
    // back at up to 3.3 times full scale, where libmad's fixed point wraps while float decoders
    // clip (with the bound at most 2.0, and the three decoders agree). Quieter granules keep the
    // overshoot: PEAQ prefers it (a bound everywhere cost the loud rock mix at 96 joint 0.2..0.5).
    // PEAQ with the bound: the table's settings within 0.04 (rock mix 44k at 96 joint HIGH), the
    // same item at 80 and 64 joint HIGH -0.19 and -0.06, nothing else moved.
    l.maxEnergyGain = 1.1f;
    l.loudEnergy = 0.63f;  // -2 dB
    return l;
}

namespace {

// Bandwidth by bit rate per channel: what the rate can carry without audible coding noise.
// 48 kHz streams keep 18.5 kHz from 55 kbit/s per channel (96 joint, 112 stereo): their band
// without scalefactor starts at 16 kHz, and PEAQ grades the bandwidth of a 48 kHz decode itself
// (at 44.1 and 32 kHz its measure of bandwidth is not moved by the lowpass); 96 joint HIGH gains
// 0.19 on the 48 kHz items, NORMAL 0.28, with no item worse. 80 kbit/s keeps 13 kHz: its items
// lost up to 0.15 with 18.5.
float BandwidthForRate(float kbpsPerChannel, int sampleRate) {
    struct Step {
        float kbps, hz, hz48k;
    };
    // 40..56 kbit/s per channel (80..112 stereo) keep more than they used to (11..15 kHz), and
    // 128 kbit/s joint stereo (73.6 with the joint bonus) 18.5 kHz: once the band without
    // scalefactor could no longer hold global_gain down, the perceptual measure found missing
    // treble worse than the noise the wider band brings. 128 stereo stays at 17.5: at 18.5 its
    // pre-echo before attacks rose by 5 dB. 192 joint (110 per channel) keeps 19.5 kHz.
    constexpr Step kSteps[] = {{160, 20000, 20000}, {104, 19500, 19500}, {96, 18500, 18500}, {72, 18500, 18500},
                               {64, 17500, 18500},  {56, 16500, 18500},  {55, 15500, 18500}, {48, 15500, 15500},
                               {40, 13000, 13000},  {32, 9000, 9000},    {24, 7000, 7000},   {16, 5500, 5500}};
    for (const Step &s : kSteps)
        if (kbpsPerChannel >= s.kbps) return sampleRate == 48000 ? s.hz48k : s.hz;
    return 3500;
}

}  // namespace

float LowpassFor(const EncoderSettings &s) {
    const int channels = s.format.channels;
    float hz;
    if (s.vbr) {
        // The model drops what it cannot afford above the audible band by itself; a lowpass
        // falling with the quality cost more NMR than the bits it saved, and PEAQ sees no gain
        // from one at q7 or q8 either. At q9 (about 70 kbit/s) it does: the treble the model kept
        // took the bits the band below needed (11 kHz and 3.3 dB lower thresholds at the same
        // rate: mean ODG -3.26 -> -2.45, every item better; 9, 10, 13 and 15.5 kHz did less).
        hz = BandwidthForRate(static_cast<float>(s.maxKbps) / static_cast<float>(channels), s.format.sampleRate);
        if (s.vbrQuality >= 9) hz = std::min(hz, 11000.0f);
    } else {
        // Joint stereo codes the side channel cheaply, so it carries the bandwidth of a higher rate.
        const float perChannel = static_cast<float>(s.kbps) / static_cast<float>(channels) *
                                 (s.format.mode == kJointStereo ? 1.15f : 1.0f);
        hz = BandwidthForRate(perChannel, s.format.sampleRate);
    }
    switch (s.preset) {
    case Preset::Low: hz *= 0.9f; break;
    case Preset::Voice: hz = std::min(hz * 0.85f, 11000.0f); break;  // speech needs less air than music
    case Preset::Normal:
    case Preset::High: break;  // HIGH spends its effort on the loops, not on more bandwidth
    }
    const float nyquist = static_cast<float>(s.format.sampleRate) / 2.0f;
    return hz >= 0.97f * nyquist ? 0.0f : hz;
}

float ThresholdOffsetFor(const EncoderSettings &s) {
    if (!s.vbr) return 0.0f;
    // Chosen so that the mean rate on music (HIGH, joint, 32..320) falls in even steps:
    // q0 245, q2 190, q4 160, q6 125, q9 70 kbit/s (bench/perceptual --vbr 0,...,9); q9's with
    // its 11 kHz lowpass (peaq_table: 69.9 kbit/s, was 68.5 at +4.8 dB without); q0..q5 raised by
    // 0.2..1.1 dB, q6 by 0.5 dB, q7 by 0.3 dB and q8 by 0.6 dB with the kept bands (peaq_table:
    // 264.2, 252.4, 222.5, 199.6, 179.7, 159.9, 142.9, 119.4, 98.4 kbit/s); q3..q5 by 0.4..0.7 dB
    // more with their higher ceiling (200.8, 180.5, 160.6).
    constexpr float kOffsetDb[10] = {-36.5f, -25.3f, -14.8f, -10.3f, -7.9f, -5.6f, -4.2f, -1.4f, 1.8f, 1.5f};
    const int q = std::clamp(s.vbrQuality, 0, 9);
    // From q5 to q8 the 32 and 48 kHz streams take 1 dB less: PEAQ grades their noise harder
    // than at 44.1 kHz (a narrow reference at 32, the band above 16 kHz at 48), so their bits
    // buy more. VBR - CBR HIGH joint at the same mean rate (peaq_table, the 26 items of the
    // earlier rounds): q5 +0.084 -> +0.119, q6 +0.084 -> +0.120, q7 +0.019 -> +0.062, q8 +0.085 ->
    // +0.117, the rates 3..4 % higher; at q3, q4 and q9 it gained nothing; 2 dB at 32 kHz lost q4.
    // q5..q7 take 2.5 dB less there: at 125..175 kbit/s the 32 and 48 kHz items are the ones
    // far from transparent, where a bit buys most (against CBR at the same rate, the 26 items:
    // q7 +0.062 -> +0.111, 123.6 -> 130.3 kbit/s, q6 +0.117 -> +0.149, 147.6 -> 154.8, q5 +0.119
    // -> +0.133, 165.6 -> 173.3; q4 with 1.5 dB lost, +0.102 -> +0.090; q7 with
    // 3 dB +0.136 at 132.6 kbit/s; with 44.1 kHz's offset 1.5 dB higher +0.154, but the 44.1 kHz
    // voice lost 0.22).
    const bool harder = s.format.sampleRate == 32000 || s.format.sampleRate == 48000;
    const float lower = q >= 5 && q <= 7 ? 2.5f : q == 8 ? 1.0f : 0.0f;
    return kOffsetDb[q] - (harder ? lower : 0.0f);
}

}  // namespace lame_enc
