// Sound effects synthesized from noise, oscillators, filters and envelopes.
// Every clip is normalised to its own peak level below full scale (so no
// sample clips) and faded in and out over a few milliseconds (so none clicks).
#include "sounds.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

// Builds every sound effect as a mono buffer of floats at SOUND_RATE and can write a clip out as a
// WAV file. A clip starts as silence, and noise bursts, gliding sines, voices and notes are added
// on top of each other. sounds_build then passes each buffer through finish, which sets the final
// level, so amplitudes inside a clip matter only relative to one another. Noise comes from a fixed
// seed per clip, and the layers of a clip draw from one generator in turn, so reordering or
// lengthening a layer changes the noise of those after it.
constexpr float PI = 3.14159265358979f;
constexpr float RATE = float(SOUND_RATE);

struct Rng {
    // Must start non-zero: the shifts and xors in next would keep a zero state at zero forever.
    uint32_t s;
    float next() { // -1 .. 1
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        // Uses the low 24 bits, mapping 0 to -1 and the largest value to about 1.
        return (s & 0xFFFFFF) / float(0x7FFFFF) - 1.0f;
    }
    float unit() { return (next() + 1.0f) * 0.5f; }
};

// RBJ biquad, recomputed whenever the caller moves its frequency.
struct Biquad {
    // b0 to a2 are the coefficients; x1, x2, y1 and y2 hold the last two inputs and outputs. With
    // these defaults the filter passes its input through unchanged.
    float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    enum Type { LOW, HIGH, BAND };
    void set(Type t, float f, float q) {
        // The upper limit keeps the frequency below half the sample rate, where the formulas stop
        // being valid. set leaves the sample history alone, so a running filter can be retuned in
        // mid-signal.
        f = std::clamp(f, 10.0f, RATE * 0.45f);
        float w = 2 * PI * f / RATE, cw = std::cos(w), alpha = std::sin(w) / (2 * q);
        float a0 = 1 + alpha;
        // Every coefficient is already divided by a0, so run does not need it.
        if (t == LOW) {
            b0 = (1 - cw) / 2 / a0;
            b1 = (1 - cw) / a0;
            b2 = b0;
        } else if (t == HIGH) {
            b0 = (1 + cw) / 2 / a0;
            b1 = -(1 + cw) / a0;
            b2 = b0;
        } else {
            b0 = alpha / a0;
            b1 = 0;
            b2 = -alpha / a0;
        }
        a1 = -2 * cw / a0;
        a2 = (1 - alpha) / a0;
    }
    float run(float x) {
        float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        // The older value must be shifted before the newer one is overwritten.
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

using Buf = std::vector<float>;

// The buffer starts at zero because the layers add to it rather than assign.
Buf make(float seconds) {
    return Buf(size_t(seconds * RATE), 0.0f);
}
float tsec(size_t i) {
    return float(i) / RATE;
}
size_t at(float seconds) {
    // Negative times become 0, since converting a negative float to an unsigned type is undefined.
    return size_t(std::max(0.0f, seconds) * RATE);
}

// A decaying burst of filtered noise starting at t0: the basic thud, crack and rustle.
void noise_burst(Buf& b, Rng& r, float t0, float amp, float attack, float decay, Biquad::Type type, float f0,
                 float f1, float q, float length = -1) {
    Biquad f;
    size_t start = at(t0);
    // A length of zero or less lets the burst run to the end of the buffer. A start past the end
    // simply makes the loop do nothing.
    size_t end = length > 0 ? std::min(b.size(), start + at(length)) : b.size();
    for (size_t i = start; i < end; i++) {
        float t = tsec(i - start);
        // Retuning every 32 samples saves the costly pow, sin and cos calls. Counting from start
        // guarantees that the first sample already finds the filter tuned.
        if ((i - start) % 32 == 0) {
            // The sweep takes four decay times, by when the level is down to about 2 percent, and
            // then stays at f1. The floor prevents division by zero.
            float k = std::min(1.0f, t / std::max(decay * 4, 1e-3f));
            f.set(type, f0 * std::pow(f1 / f0, k), q);
        }
        float env = (attack > 0 ? std::min(1.0f, t / attack) : 1.0f) * std::exp(-t / decay);
        // Stops once the burst is inaudible, after roughly 9.2 decay times: about 0.46 s for a
        // decay of 0.05. The check on attack is needed because the envelope also starts at zero.
        if (env < 1e-4f && t > attack) {
            break;
        }
        b[i] += amp * env * f.run(r.next());
    }
}

// A sine whose frequency glides exponentially from f0 to f1 over the glide time.
void tone(Buf& b, float t0, float amp, float f0, float f1, float glide, float attack, float decay) {
    float phase = 0;
    for (size_t i = at(t0); i < b.size(); i++) {
        float t = tsec(i - at(t0));
        float k = std::min(1.0f, t / glide);
        // The glide moves by equal ratios, so halfway from 80 to 20 Hz it is at 40. Both
        // frequencies and glide must be above zero.
        float f = f0 * std::pow(f1 / f0, k);
        // Adding up the phase step by step keeps the wave continuous while its frequency changes.
        phase += 2 * PI * f / RATE;
        float env = (attack > 0 ? std::min(1.0f, t / attack) : 1.0f) * std::exp(-t / decay);
        if (env < 1e-4f && t > attack) {
            break;
        }
        b[i] += amp * env * std::sin(phase);
    }
}

// Inharmonic partials ringing down: metal.
void ring(Buf& b, float t0, float amp, std::initializer_list<float> freqs, float decay) {
    int k = 0;
    for (float f : freqs) {
        // Later partials are quieter and die sooner. With amp 0.6 and decay 0.12, the third one
        // gets 0.2 and about 0.067 s. Start and end frequency are equal, so the glide time has no
        // effect.
        tone(b, t0, amp / float(1 + k), f, f, 1, 0.0005f, decay / (1 + 0.4f * k));
        k++;
    }
}

// A mechanical click: a sharp resonant tick with a short metallic ring.
void click(Buf& b, Rng& r, float t0, float amp, float freq) {
    noise_burst(b, r, t0, amp, 0.0003f, 0.004f, Biquad::BAND, freq, freq, 3.0f, 0.05f);
    // Ratios of 1.3 and 2.1 are not whole multiples, so the ring sounds metallic rather than like
    // a musical note.
    ring(b, t0, amp * 0.35f, {freq * 1.3f, freq * 2.1f}, 0.012f);
}

// Band-limited sawtooth voice through formant filters: a grunt or a groan.
void voice(Buf& b, Rng& r, float t0, float dur, float amp, float f0, float f1, float form1, float form2) {
    Biquad a, c;
    float phase = 0;
    for (size_t i = at(t0); i < std::min(b.size(), at(t0 + dur)); i++) {
        float t = tsec(i - at(t0)), k = t / dur;
        // The pitch slides from f0 to f1 over the whole duration with a 1 percent wobble five
        // times a second.
        float f = f0 * std::pow(f1 / f0, k) * (1 + 0.01f * std::sin(2 * PI * 5 * t));
        phase += f / RATE;
        phase -= std::floor(phase);
        float saw = 2 * phase - 1 + 0.05f * r.next();
        if ((i & 31) == 0) {
            // Both formants drop by up to 30 percent as the voice fades, as if the mouth were
            // closing.
            a.set(Biquad::BAND, form1 * (1 - 0.3f * k), 4);
            c.set(Biquad::BAND, form2 * (1 - 0.3f * k), 5);
        }
        // Rises over 40 ms and falls over the last 150 ms. The loop ends at dur, which keeps the
        // second factor from going negative.
        float env = std::min(1.0f, t / 0.04f) * std::min(1.0f, (dur - t) / 0.15f);
        b[i] += amp * env * (a.run(saw) + 0.6f * c.run(saw));
    }
}

// Square-ish note with a soft low-pass edge for the jingles.
void note(Buf& b, float t0, float dur, float amp, float freq, float decay, float duty = 0.5f) {
    Biquad lp;
    lp.set(Biquad::LOW, 3500, 0.7f);
    float phase = 0;
    for (size_t i = at(t0); i < std::min(b.size(), at(t0 + dur)); i++) {
        float t = tsec(i - at(t0));
        phase += freq * (1 + 0.004f * std::sin(2 * PI * 5.5f * t)) / RATE;
        phase -= std::floor(phase);
        // duty is the share of each cycle spent high. Values other than 0.5 shift the average away
        // from zero, and finish later subtracts the clip's mean.
        float v = phase < duty ? 1.0f : -1.0f;
        // Three factors multiply: a 10 ms rise, the decay, and a 20 ms release that reaches zero
        // at dur, so a note can end mid-decay without a click.
        float env = std::min(1.0f, t / 0.01f) * std::exp(-t / decay) * std::min(1.0f, (dur - t) / 0.02f);
        b[i] += amp * env * lp.run(v);
    }
}

float midi(int n) {
    // Note 69 is 440 Hz and 12 steps double the frequency, so 81 gives 880 Hz.
    return 440.0f * std::pow(2.0f, (n - 69) / 12.0f);
}

// Works in place and should run once, after every layer is in the buffer.
void finish(Buf& b, float peak) {
    // Remove any offset, scale to the peak and fade the ends.
    double mean = 0;
    for (float v : b) {
        mean += v;
    }
    mean /= double(std::max<size_t>(1, b.size()));
    // The tiny starting value avoids dividing by zero when the buffer is silent.
    float maxv = 1e-9f;
    for (float& v : b) {
        v -= float(mean);
        // The peak is measured after the mean is removed, otherwise the scaled clip could miss its
        // target level.
        maxv = std::max(maxv, std::fabs(v));
    }
    // The end fade lasts 4 ms, or a quarter of a very short clip.
    size_t fade = std::min(b.size() / 4, at(0.004f));
    for (size_t i = 0; i < b.size(); i++) {
        float g = peak / maxv;
        if (i < at(0.0005f)) {
            g *= float(i) / float(at(0.0005f));
        }
        // Adding fade to i, instead of subtracting it from the size, avoids unsigned wraparound.
        // The gain falls linearly to 1 / (fade + 1) on the last sample.
        if (i + fade >= b.size()) {
            g *= float(b.size() - i) / float(fade + 1);
        }
        b[i] *= g;
    }
}

struct Gun {
    // Filled by position in sounds_build, so the order matters: crack is a level, body_f the
    // starting cutoff of the main burst, boom_f and boom_amp the sine's pitch and level,
    // body_decay and tail decay times, and length the clip's seconds.
    float crack, body_f, body_decay, boom_f, boom_amp, tail, length;
};

Buf gunshot(uint32_t seed, const Gun& g) {
    Rng r{seed};
    Buf b = make(g.length);
    noise_burst(b, r, 0, g.crack, 0, 0.004f, Biquad::HIGH, 2500, 2500, 0.7f);
    noise_burst(b, r, 0, 1.0f, 0.0005f, g.body_decay, Biquad::LOW, g.body_f, 250, 0.8f);
    // The boom drops by an octave within 0.12 s beneath the noise.
    tone(b, 0, g.boom_amp, g.boom_f, g.boom_f * 0.5f, 0.12f, 0.001f, 0.07f);
    noise_burst(b, r, 0.01f, 0.25f, 0.01f, g.tail, Biquad::LOW, 1200, 200, 0.6f);
    // A late echo off distant terrain.
    noise_burst(b, r, 0.18f, 0.08f, 0.02f, g.tail * 0.7f, Biquad::BAND, 600, 300, 1.0f);
    return b;
}

Buf footstep(uint32_t seed, float fc, float grit) {
    Rng r{seed};
    Buf b = make(0.16f);
    noise_burst(b, r, 0, 1.0f, 0.002f, 0.025f, Biquad::LOW, fc, fc * 0.5f, 0.9f);
    tone(b, 0, 0.5f, 90, 60, 0.05f, 0.002f, 0.025f);
    // grit scales only the two bright layers, so it changes how gravelly the step sounds without
    // changing the thud.
    noise_burst(b, r, 0.004f, grit, 0.001f, 0.012f, Biquad::HIGH, 2500, 2500, 0.7f);
    noise_burst(b, r, 0.03f, grit * 0.6f, 0.003f, 0.015f, Biquad::BAND, 1800, 1500, 1.5f);
    return b;
}

Buf splash(uint32_t seed, float len, float size) {
    Rng r{seed};
    Buf b = make(len);
    noise_burst(b, r, 0, 1.0f, 0.015f * size, 0.08f * size, Biquad::BAND, 900, 1600, 0.8f);
    noise_burst(b, r, 0, 0.5f, 0.03f * size, 0.15f * size, Biquad::BAND, 2500, 1200, 1.0f);
    // size stretches the bursts and also sets the number of droplets, rounded down: 5 for 0.9, 10
    // for 1.8.
    for (int i = 0; i < int(6 * size); i++) {
        // Droplets start within the first 70 percent of the clip plus 20 ms. Each chirps upward to
        // 1.8 times its starting pitch.
        float t = 0.02f + r.unit() * len * 0.7f;
        float f = 500 + r.unit() * 700;
        tone(b, t, 0.2f, f, f * 1.8f, 0.03f, 0.002f, 0.02f);
    }
    // Only the two larger splashes, waterjump and waterland, pass this test and get the low thump.
    if (size > 1.2f) {
        tone(b, 0, 0.6f, 80, 50, 0.1f, 0.005f, 0.08f);
    }
    return b;
}

Buf whoosh(uint32_t seed, float len, float f0, float f1, float amp) {
    Rng r{seed};
    Buf b = make(len);
    Biquad f;
    for (size_t i = 0; i < b.size(); i++) {
        float k = tsec(i) / len;
        if ((i & 31) == 0) {
            // The centre frequency goes from f0 to f1 at the midpoint and back again. For 400 and
            // 1400 Hz it passes about 748 Hz a quarter of the way through.
            float fc = k < 0.5f ? f0 * std::pow(f1 / f0, k * 2) : f1 * std::pow(f0 / f1, (k - 0.5f) * 2);
            f.set(Biquad::BAND, fc, 1.4f);
        }
        // The squared sine starts and ends at zero, so the sound swells and fades smoothly.
        b[i] += amp * std::sin(PI * k) * std::sin(PI * k) * f.run(r.next());
    }
    return b;
}

} // namespace

std::vector<SoundClip> sounds_build() {
    std::vector<SoundClip> out;
    // Takes the buffer by value, so finish changes a private copy that is then moved into the
    // clip. Clips are stored in call order.
    auto add = [&](const char* name, Buf b, float peak) {
        finish(b, peak);
        out.push_back({name, std::move(b)});
    };

    // Footsteps on dirt and stone, and wading through water.
    add("footstep1", footstep(11, 520, 0.25f), 0.5f);
    add("footstep2", footstep(12, 650, 0.3f), 0.5f);
    add("footstep3", footstep(13, 440, 0.2f), 0.5f);
    add("footstep4", footstep(14, 720, 0.35f), 0.5f);
    add("wade1", splash(21, 0.38f, 1.0f), 0.45f);
    add("wade2", splash(22, 0.36f, 0.9f), 0.45f);
    add("wade3", splash(23, 0.4f, 1.1f), 0.45f);
    add("wade4", splash(24, 0.34f, 0.85f), 0.45f);
    {
        Buf b = footstep(31, 600, 0.3f);
        // A footstep is only 0.16 s long, so it is padded with silence to the whoosh's 0.3 s. The
        // loop below indexes both buffers by b's size, so the two lengths must stay equal.
        b.resize(at(0.3f), 0.0f);
        Buf w = whoosh(32, 0.3f, 400, 1400, 0.4f);
        for (size_t i = 0; i < b.size(); i++) {
            b[i] += w[i];
        }
        add("jump", b, 0.55f);
    }
    {
        Rng r{41};
        Buf b = make(0.3f);
        noise_burst(b, r, 0, 1.0f, 0.002f, 0.05f, Biquad::LOW, 500, 200, 0.9f);
        tone(b, 0, 0.7f, 80, 45, 0.08f, 0.002f, 0.05f);
        noise_burst(b, r, 0.005f, 0.3f, 0.002f, 0.03f, Biquad::HIGH, 2000, 2000, 0.7f);
        add("land", b, 0.65f);
    }
    add("waterjump", splash(51, 0.55f, 1.3f), 0.6f);
    add("waterland", splash(52, 0.8f, 1.8f), 0.7f);

    // Explosions: a long boom with a low-pass sweep, crackle, and, in water, a spray.
    {
        Rng r{61};
        Buf b = make(2.2f);
        noise_burst(b, r, 0, 0.6f, 0, 0.01f, Biquad::HIGH, 1500, 1500, 0.7f);
        noise_burst(b, r, 0, 1.0f, 0.004f, 0.5f, Biquad::LOW, 4000, 150, 0.8f);
        noise_burst(b, r, 0.02f, 0.7f, 0.03f, 0.55f, Biquad::BAND, 260, 120, 0.9f); // rolling rumble
        tone(b, 0, 0.5f, 70, 32, 0.6f, 0.004f, 0.35f);
        tone(b, 0, 0.25f, 120, 60, 0.4f, 0.004f, 0.2f);
        for (int i = 0; i < 40; i++) {
            // Squaring the random value crowds the crackles towards the start: a draw of 0.5 lands
            // at 0.35 s, not 0.65. The factor on the next line makes later ones weaker.
            float t = 0.05f + std::pow(r.unit(), 2.0f) * 1.2f;
            noise_burst(b, r, t, 0.25f * (1.2f - t), 0, 0.006f, Biquad::BAND, 1500 + r.unit() * 2500, 1500,
                        2.0f, 0.05f);
        }
        add("explode", b, 0.95f);
    }
    {
        Rng r{62};
        Buf b = make(2.4f);
        noise_burst(b, r, 0, 1.0f, 0.01f, 0.35f, Biquad::LOW, 900, 100, 0.8f);
        tone(b, 0, 0.45f, 55, 28, 0.5f, 0.01f, 0.3f);
        // The spray starts 80 ms after the blast and swells slowly, followed by droplets scattered
        // between 0.3 and 1.9 s.
        noise_burst(b, r, 0.08f, 0.7f, 0.12f, 0.5f, Biquad::BAND, 1100, 700, 0.8f);
        for (int i = 0; i < 30; i++) {
            float t = 0.3f + r.unit() * 1.6f, f = 600 + r.unit() * 900;
            tone(b, t, 0.12f, f, f * 1.6f, 0.03f, 0.002f, 0.02f);
        }
        add("waterexplode", b, 0.9f);
    }

    // Grenade handling.
    {
        Rng r{71};
        Buf b = make(0.25f);
        ring(b, 0, 0.8f, {1850, 2630, 4120, 5300}, 0.05f);
        noise_burst(b, r, 0, 0.6f, 0.001f, 0.02f, Biquad::LOW, 400, 200, 0.8f);
        add("grenadebounce", b, 0.6f);
    }
    {
        Rng r{72};
        Buf b = make(0.4f);
        click(b, r, 0, 0.8f, 3500);
        ring(b, 0.01f, 0.6f, {3150, 4720, 6930}, 0.12f);
        click(b, r, 0.12f, 0.4f, 2200);
        add("pin", b, 0.55f);
    }

    // Hurt and death.
    {
        Rng r{81};
        Buf b = make(0.65f);
        noise_burst(b, r, 0, 1.0f, 0.002f, 0.06f, Biquad::LOW, 400, 150, 0.9f);
        tone(b, 0, 0.8f, 70, 40, 0.1f, 0.002f, 0.06f);
        // The grunt starts 40 ms after the thud, so the impact is heard first.
        voice(b, r, 0.04f, 0.5f, 1.2f, 150, 95, 700, 1150);
        add("fallhurt", b, 0.75f);
    }
    {
        Rng r{82};
        Buf b = make(1.0f);
        voice(b, r, 0, 0.95f, 1.0f, 190, 70, 650, 1050);
        noise_burst(b, r, 0, 0.3f, 0.002f, 0.05f, Biquad::LOW, 300, 150, 0.9f);
        add("death", b, 0.7f);
    }

    // Interface and game events.
    {
        Buf b = make(0.75f);
        int seq[] = {72, 76, 79, 84};
        for (int i = 0; i < 4; i++) {
            // The notes start 80 ms apart but last 120 ms, so they overlap slightly. The last one
            // rings until the buffer ends, where finish fades it.
            note(b, 0.08f * i, i == 3 ? 0.6f : 0.12f, 0.5f, midi(seq[i]), i == 3 ? 0.25f : 0.1f, 0.25f);
        }
        add("pickup", b, 0.6f);
    }
    {
        Rng r{91};
        Buf b = make(1.9f);
        Biquad lp;
        lp.set(Biquad::LOW, 2500, 0.8f);
        float ph[3] = {0, 0, 0};
        // A B flat major chord. The phases are kept apart in ph because each voice advances at its
        // own rate.
        float fr[3] = {233.08f, 293.66f, 349.23f};
        for (size_t i = 0; i < b.size(); i++) {
            float t = tsec(i);
            float env = std::min(1.0f, t / 0.06f) * std::min(1.0f, (1.9f - t) / 0.3f);
            float v = 0;
            for (int k = 0; k < 3; k++) {
                // Adding k to the wobble's angle puts the three voices out of step with each
                // other.
                ph[k] += fr[k] * (1 + 0.003f * std::sin(2 * PI * 4.5f * t + k)) / RATE;
                ph[k] -= std::floor(ph[k]);
                v += 2 * ph[k] - 1;
            }
            b[i] = env * lp.run(v + 0.02f * r.next());
        }
        add("horn", b, 0.8f);
    }
    {
        Buf b = make(0.35f);
        note(b, 0, 0.35f, 0.5f, 1046.5f, 0.5f, 0.5f);
        // A sine at the note's own pitch strengthens the fundamental under the square wave.
        tone(b, 0, 0.4f, 1046.5f, 1046.5f, 1, 0.003f, 0.3f);
        add("beep1", b, 0.5f);
    }
    {
        Buf b = make(0.15f);
        note(b, 0, 0.15f, 0.5f, 784.0f, 0.5f, 0.5f);
        add("beep2", b, 0.45f);
    }
    {
        Rng r{95};
        Buf b = make(0.22f);
        noise_burst(b, r, 0, 0.4f, 0.01f, 0.04f, Biquad::BAND, 800, 1500, 0.8f);
        // The soft swish begins first and the click lands 90 ms in.
        click(b, r, 0.09f, 0.8f, 2200);
        add("switch", b, 0.45f);
    }
    {
        Rng r{96};
        Buf b = make(0.1f);
        click(b, r, 0, 1.0f, 3800);
        add("empty", b, 0.45f);
    }
    {
        // The intro: a bright fanfare over a bass line and a kick.
        Rng r{97};
        Buf b = make(3.4f);
        struct N {
            // Start time and duration in seconds; n is a note number for midi.
            float t, d;
            int n;
        } lead[] = {{0.0f, 0.2f, 67}, {0.2f, 0.2f, 72}, {0.4f, 0.2f, 76}, {0.6f, 0.4f, 79}, {1.0f, 0.2f, 76},
                    {1.2f, 0.6f, 79}, {1.8f, 0.2f, 77}, {2.0f, 0.2f, 76}, {2.2f, 0.2f, 74}, {2.4f, 1.0f, 84}};
        for (const N& n : lead) {
            note(b, n.t, n.d, 0.35f, midi(n.n), 0.6f, 0.3f);
            // Twelve steps up doubles the frequency, so a quieter copy sounds one octave above the
            // melody.
            note(b, n.t, n.d, 0.12f, midi(n.n + 12), 0.3f, 0.5f);
        }
        // The last bass note, like the last lead note, ends at 3.4 s, the exact length of the
        // buffer.
        N bass[] = {{0.0f, 0.6f, 48}, {0.6f, 0.6f, 43}, {1.2f, 0.6f, 45}, {1.8f, 0.6f, 43}, {2.4f, 1.0f, 48}};
        for (const N& n : bass) {
            note(b, n.t, n.d, 0.3f, midi(n.n), 0.5f, 0.5f);
        }
        // Gives nine kicks, from 0 to 2.4 s. The limit of 2.5 leaves room for rounding error in
        // the repeated addition. The hiss falls halfway between kicks.
        for (float t = 0; t < 2.5f; t += 0.3f) {
            tone(b, t, 0.5f, 120, 45, 0.06f, 0.001f, 0.06f);
            noise_burst(b, r, t + 0.15f, 0.08f, 0, 0.02f, Biquad::HIGH, 6000, 6000, 0.7f, 0.1f);
        }
        add("intro", b, 0.7f);
    }

    // Guns.
    add("semishoot", gunshot(101, {0.8f, 3500, 0.06f, 110, 0.7f, 0.22f, 0.8f}), 0.92f);
    add("smgshoot", gunshot(102, {0.6f, 4500, 0.03f, 150, 0.5f, 0.08f, 0.35f}), 0.85f);
    add("shotgunshoot", gunshot(103, {0.7f, 2200, 0.1f, 70, 1.0f, 0.32f, 1.1f}), 0.95f);
    {
        Rng r{111};
        // The start times below, in seconds, place the steps of the reload; the last click leaves
        // 0.45 s for its ring.
        Buf b = make(2.3f);
        click(b, r, 0.10f, 0.7f, 2400);                                                   // magazine release
        noise_burst(b, r, 0.15f, 0.2f, 0.05f, 0.08f, Biquad::BAND, 2000, 1500, 2, 0.25f); // pulled out
        click(b, r, 0.85f, 0.9f, 1300);                                                   // new magazine in
        click(b, r, 0.9f, 0.6f, 1900);
        click(b, r, 1.55f, 0.8f, 2800); // bolt back
        noise_burst(b, r, 1.56f, 0.2f, 0.01f, 0.05f, Biquad::BAND, 3000, 2500, 2, 0.12f);
        click(b, r, 1.85f, 1.0f, 1700); // bolt home
        add("semireload", b, 0.5f);
    }
    {
        Rng r{112};
        Buf b = make(2.2f);
        click(b, r, 0.2f, 0.6f, 3000);
        noise_burst(b, r, 0.22f, 0.2f, 0.03f, 0.06f, Biquad::BAND, 2500, 1800, 2, 0.2f);
        click(b, r, 1.0f, 0.9f, 1500);
        click(b, r, 1.06f, 0.7f, 2100);
        click(b, r, 1.65f, 0.7f, 3300); // charging handle
        click(b, r, 1.8f, 0.9f, 2500);
        add("smgreload", b, 0.5f);
    }
    {
        Rng r{113};
        Buf b = make(0.4f);
        // A short scrape leads into the click, and a low thud falls together with it.
        noise_burst(b, r, 0.02f, 0.3f, 0.02f, 0.04f, Biquad::BAND, 1800, 1200, 1.5f, 0.1f);
        click(b, r, 0.1f, 1.0f, 1500);
        noise_burst(b, r, 0.1f, 0.6f, 0.001f, 0.03f, Biquad::LOW, 300, 200, 0.8f);
        add("shotgunreload", b, 0.5f);
    }
    {
        Rng r{114};
        Buf b = make(0.5f);
        // Two strokes: the first scrape sweeps down to a low click, the second sweeps up to a
        // higher one.
        noise_burst(b, r, 0.03f, 0.3f, 0.01f, 0.04f, Biquad::BAND, 1500, 900, 1.5f, 0.1f);
        click(b, r, 0.08f, 0.8f, 950);
        noise_burst(b, r, 0.2f, 0.3f, 0.01f, 0.04f, Biquad::BAND, 1200, 1800, 1.5f, 0.1f);
        click(b, r, 0.26f, 1.0f, 1350);
        add("cock", b, 0.55f);
    }

    // Spade, blocks and impacts.
    {
        Rng r{121};
        Buf b = make(0.3f);
        noise_burst(b, r, 0, 1.0f, 0.001f, 0.05f, Biquad::LOW, 350, 150, 0.9f);
        noise_burst(b, r, 0, 0.6f, 0.001f, 0.04f, Biquad::BAND, 3000, 2000, 1.2f);
        ring(b, 0, 0.15f, {2300, 3700}, 0.02f);
        add("hitground", b, 0.6f);
    }
    {
        Rng r{122};
        Buf b = make(0.3f);
        noise_burst(b, r, 0, 1.0f, 0.002f, 0.06f, Biquad::LOW, 260, 120, 1.2f);
        tone(b, 0, 0.8f, 110, 60, 0.08f, 0.002f, 0.07f);
        noise_burst(b, r, 0.003f, 0.15f, 0.001f, 0.01f, Biquad::HIGH, 3000, 3000, 0.7f);
        add("hitplayer", b, 0.7f);
    }
    {
        Rng r{123};
        Buf b = make(0.4f);
        ring(b, 0, 0.8f, {420, 1130, 2210, 3340}, 0.09f);
        noise_burst(b, r, 0, 0.9f, 0.001f, 0.03f, Biquad::LOW, 600, 200, 0.9f);
        add("whack", b, 0.75f);
    }
    add("woosh", whoosh(124, 0.35f, 350, 2200, 1.0f), 0.5f);
    {
        Rng r{125};
        Buf b = make(0.2f);
        // The high q of 8 narrows the noise to a band around 720 Hz, so it sounds like a pitched
        // knock. The sine below starts an octave lower.
        noise_burst(b, r, 0, 1.0f, 0.0005f, 0.025f, Biquad::BAND, 720, 720, 8.0f);
        tone(b, 0, 0.6f, 360, 330, 0.05f, 0.001f, 0.035f);
        click(b, r, 0, 0.3f, 2500);
        add("build", b, 0.6f);
    }
    {
        Rng r{131};
        Buf b = make(1.0f);
        for (int i = 0; i < 36; i++) {
            // The power of 1.8 bunches the pieces early: a draw of 0.5 gives about 0.23 s. The
            // latest start is 0.8 s, leaving time to ring out.
            float t = std::pow(r.unit(), 1.8f) * 0.8f;
            float f = 300 + r.unit() * 2200;
            noise_burst(b, r, t, 0.3f + 0.7f * r.unit() * (1 - t), 0.0005f, 0.008f + 0.02f * r.unit(),
                        Biquad::BAND, f, f, 2.5f, 0.08f);
        }
        noise_burst(b, r, 0, 0.5f, 0.02f, 0.25f, Biquad::LOW, 300, 100, 0.8f);
        add("debris", b, 0.7f);
    }
    {
        Rng r{132};
        Buf b = make(0.25f);
        noise_burst(b, r, 0, 1.0f, 0.001f, 0.035f, Biquad::LOW, 500, 200, 0.9f);
        tone(b, 0, 0.6f, 130, 90, 0.05f, 0.001f, 0.04f);
        noise_burst(b, r, 0.002f, 0.25f, 0.001f, 0.02f, Biquad::BAND, 2500, 1800, 1.5f);
        add("bounce", b, 0.55f);
    }
    {
        Rng r{133};
        Buf b = make(0.28f);
        noise_burst(b, r, 0, 1.0f, 0, 0.003f, Biquad::HIGH, 3000, 3000, 0.7f);
        noise_burst(b, r, 0, 0.6f, 0.001f, 0.03f, Biquad::BAND, 2600, 1400, 2.0f);
        noise_burst(b, r, 0.01f, 0.3f, 0.01f, 0.06f, Biquad::LOW, 1500, 400, 0.7f);
        add("impact", b, 0.6f);
    }
    return out;
}

bool sound_write_wav(const SoundClip& clip, const std::string& path) {
    SF_INFO info{};
    info.samplerate = SOUND_RATE;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) {
        // No handle exists after a failed open, so sf_strerror is given null to describe that
        // failure.
        std::fprintf(stderr, "assets: cannot write %s: %s\n", path.c_str(), sf_strerror(nullptr));
        return false;
    }
    std::vector<short> pcm(clip.samples.size());
    for (size_t i = 0; i < pcm.size(); i++) {
        // Clamping first keeps the result within -32767..32767, so the narrowing to short cannot
        // wrap. A sample of 0.5 becomes 16384.
        pcm[i] = short(std::lround(std::clamp(clip.samples[i], -1.0f, 1.0f) * 32767.0f));
    }
    bool ok = sf_write_short(f, pcm.data(), sf_count_t(pcm.size())) == sf_count_t(pcm.size());
    // The close comes before "&& ok" so that it runs even after a short write. A failure in either
    // step makes the result false.
    ok = sf_close(f) == 0 && ok;
    return ok;
}
