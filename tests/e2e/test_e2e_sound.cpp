// A short match heard through the real client: OpenAL Soft's wave backend
// records what the client plays while it joins the local server where bots
// fight, walks, fires once and throws a grenade. The recording
// is searched for each game sound by correlating it with the sound's own file,
// and the finds are compared with when the test made them happen. An envelope
// plot of the recording with the finds marked is written beside it.
#include "e2e.h"
#include "e2e_match.h"

#include <gtest/gtest.h>
#include <lodepng.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string SERVER = QB_RUN_DIR "/quarrybound-server";

// The correlation runs on the signal averaged over this many samples.
constexpr int DECIMATE = 10;
constexpr double RATE = 44100.0 / DECIMATE;
// Only the start of a long sound is compared: its attack is what sets it apart.
constexpr double TEMPLATE_SECONDS = 0.4;

double now_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void pause_ms(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::vector<float> decimate(const std::vector<float>& in) {
    std::vector<float> out(in.size() / DECIMATE);
    for (size_t i = 0; i < out.size(); i++) {
        float sum = 0;
        for (int k = 0; k < DECIMATE; k++) {
            sum += in[i * DECIMATE + static_cast<size_t>(k)];
        }
        out[i] = sum / DECIMATE;
    }
    return out;
}

// Mono samples of a file (channels summed).
std::vector<float> read_mono(const std::string& path, int* channels = nullptr) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    std::vector<float> mono;
    if (!f) {
        return mono;
    }
    std::vector<float> frames(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
    sf_readf_float(f, frames.data(), info.frames);
    sf_close(f);
    mono.resize(static_cast<size_t>(info.frames));
    for (size_t i = 0; i < mono.size(); i++) {
        for (int c = 0; c < info.channels; c++) {
            mono[i] += frames[i * static_cast<size_t>(info.channels) + static_cast<size_t>(c)];
        }
    }
    if (channels) {
        *channels = info.channels;
    }
    return mono;
}

// Times (seconds) where the recording holds the template: local maxima of
// the normalised cross-correlation above `threshold`, at least 0.15 s apart.
std::vector<double> find(const std::vector<float>& rec, std::vector<float> clip, double threshold) {
    clip.resize(std::min(clip.size(), static_cast<size_t>(TEMPLATE_SECONDS * RATE)));
    size_t m = clip.size();
    std::vector<double> hits;
    if (m == 0 || rec.size() < m) {
        return hits;
    }
    double clip_norm = 0;
    for (float c : clip) {
        clip_norm += double(c) * c;
    }
    clip_norm = std::sqrt(clip_norm);
    std::vector<double> energy(rec.size() + 1, 0.0); // prefix sums of squares
    for (size_t i = 0; i < rec.size(); i++) {
        energy[i + 1] = energy[i] + double(rec[i]) * rec[i];
    }
    std::vector<double> ncc(rec.size() - m + 1, 0.0);
    for (size_t k = 0; k + m <= rec.size(); k++) {
        double window = energy[k + m] - energy[k];
        if (window < 1e-6) {
            continue;
        }
        double dot = 0;
        for (size_t i = 0; i < m; i++) {
            dot += double(rec[k + i]) * clip[i];
        }
        ncc[k] = dot / (clip_norm * std::sqrt(window));
    }
    size_t spacing = static_cast<size_t>(0.15 * RATE);
    for (size_t k = 0; k < ncc.size(); k++) {
        if (ncc[k] < threshold) {
            continue;
        }
        size_t lo = k > spacing ? k - spacing : 0, hi = std::min(ncc.size(), k + spacing);
        if (*std::max_element(ncc.begin() + static_cast<long>(lo), ncc.begin() + static_cast<long>(hi)) ==
            ncc[k]) {
            hits.push_back(double(k) / RATE);
        }
    }
    return hits;
}

// The envelope (peak per 10 ms, in dB) over time, with a coloured tick on top
// for each find: red explosion, green footstep, blue shot, yellow join.
// Ticks along the bottom mark the seconds.
void plot(const std::vector<float>& rec, const std::map<std::string, std::vector<double>>& finds,
          const std::string& path) {
    const unsigned width = 1200, height = 300;
    std::vector<unsigned char> img(width * height * 4, 255);
    auto put = [&](unsigned x, unsigned y, unsigned char r, unsigned char g, unsigned char b) {
        if (x < width && y < height) {
            unsigned char* p = &img[(y * width + x) * 4];
            p[0] = r;
            p[1] = g;
            p[2] = b;
        }
    };
    double seconds = double(rec.size()) / RATE;
    for (unsigned x = 0; x < width; x++) {
        size_t a = static_cast<size_t>(double(x) / width * rec.size());
        size_t b = static_cast<size_t>(double(x + 1) / width * rec.size());
        float peak = 1e-5f;
        for (size_t i = a; i < b && i < rec.size(); i++) {
            peak = std::max(peak, std::fabs(rec[i]));
        }
        double db = std::clamp(20.0 * std::log10(double(peak)), -60.0, 0.0);
        unsigned top = 40 + static_cast<unsigned>((-db / 60.0) * (height - 50));
        for (unsigned y = top; y < height - 10; y++) {
            put(x, y, 90, 90, 90);
        }
    }
    for (unsigned s = 0; s <= unsigned(seconds); s++) { // a mark every second
        unsigned x = static_cast<unsigned>(s / seconds * width);
        for (unsigned y = height - 10; y < height; y++) {
            put(x, y, 0, 0, 0);
        }
    }
    struct Colour {
        const char* name;
        unsigned char r, g, b;
        unsigned row;
    };
    for (Colour c : {Colour{"join", 220, 200, 0, 0}, Colour{"footstep", 0, 170, 0, 1},
                     Colour{"shot", 0, 0, 230, 2}, Colour{"explosion", 230, 0, 0, 3}}) {
        auto it = finds.find(c.name);
        if (it == finds.end()) {
            continue;
        }
        for (double t : it->second) {
            unsigned x = static_cast<unsigned>(t / seconds * width);
            for (unsigned y = c.row * 10; y < c.row * 10 + 8; y++) {
                for (unsigned dx = 0; dx < 3; dx++) {
                    put(x + dx, y, c.r, c.g, c.b);
                }
            }
        }
    }
    lodepng::encode(path, img, width, height);
}

TEST(SoundEndToEnd, AMatchRecordedHoldsTheJoinFootstepsAShotAndAnExplosionWhenTheyHappen) {
    std::string dir = e2e_workdir("sound_match");
    std::string recording = dir + "/match.wav";
    {
        std::ofstream conf(dir + "/alsoft.conf");
        conf << "[general]\ndrivers = wave\nchannels = stereo\nsample-type = int16\nfrequency = 44100\n"
             << "[wave]\nfile = " << recording << "\n";
    }

    // The client finds its wave device in the environment it starts with.
    setenv("ALSOFT_CONF", (dir + "/alsoft.conf").c_str(), 1);
    E2eMatch match;
    bool opened = e2e_match_open(
        &match, dir, SERVER,
        {"--map", "flat", "--bots", "4", "--bot-skill", "90", "--respawn-time", "1", "--max-seconds", "120"});
    unsetenv("ALSOFT_CONF");
    ASSERT_TRUE(opened);
    double joined_at = now_seconds();
    const std::string& window = match.window;

    // Team 1 and the rifle; then walk forward for two seconds.
    pause_ms(500);
    ASSERT_TRUE(e2e_match_join(&match, "1", "1")) << e2e_read(match.server.output);
    // The first click in the window captures the pointer.
    e2e_run("xdotool windowfocus --sync " + window + " 2>/dev/null; xdotool mousemove --window " + window +
            " 400 300 click 1");
    // Walk once the join sound (3.4 s) is over, so that the steps are heard alone.
    while (now_seconds() - joined_at < 3.5) {
        pause_ms(50);
    }
    double walk_from = now_seconds() - joined_at;
    e2e_run("xdotool windowfocus --sync " + window +
            " 2>/dev/null; xdotool keydown w; sleep 2; xdotool keyup w");
    double walk_to = now_seconds() - joined_at;
    // One shot: a press of the left button.
    pause_ms(1000);
    double shot_at = now_seconds() - joined_at;
    e2e_run("xdotool windowfocus --sync " + window +
            " 2>/dev/null; xdotool mousedown 1; sleep 0.2; xdotool mouseup 1");
    // A grenade: take it, pull the pin, hold it half a second and throw it.
    // Its fuse is 3 s from the pin, so it goes off 2.5 s after the throw.
    pause_ms(1000);
    e2e_key(window, "4");
    pause_ms(800);
    e2e_run("xdotool windowfocus --sync " + window + " 2>/dev/null; xdotool mousedown 1; sleep 0.5");
    double thrown_at = now_seconds() - joined_at;
    e2e_run("xdotool mouseup 1");
    // Long enough for the whole explosion.
    pause_ms(4500);
    e2e_stop(match.client); // the exit handler closes the device, which completes the file
    e2e_stop(match.server);

    int channels = 0;
    std::vector<float> rec = decimate(read_mono(recording, &channels));
    ASSERT_EQ(channels, 2);
    ASSERT_GT(rec.size(), static_cast<size_t>(10 * RATE)) << "recording too short";

    auto clip = [](const char* name) {
        return decimate(read_mono(QB_RUN_DIR "/wav/" + std::string(name) + ".wav"));
    };
    auto any_of = [&](std::initializer_list<const char*> names, double threshold) {
        std::vector<double> all;
        for (const char* n : names) {
            std::vector<double> h = find(rec, clip(n), threshold);
            all.insert(all.end(), h.begin(), h.end());
        }
        std::sort(all.begin(), all.end());
        return all;
    };
    std::map<std::string, std::vector<double>> finds;
    finds["join"] = find(rec, clip("intro"), 0.75);
    // The flat map's floor is water: steps there wade, and a grenade on it
    // goes off with the water explosion.
    finds["footstep"] =
        any_of({"footstep1", "footstep2", "footstep3", "footstep4", "wade1", "wade2", "wade3", "wade4"}, 0.7);
    finds["shot"] = any_of({"semishoot", "smgshoot", "shotgunshoot"}, 0.75);
    finds["explosion"] = any_of({"explode", "waterexplode"}, 0.75);
    plot(rec, finds, dir + "/envelope.png");
    std::string summary;
    for (auto& [name, times] : finds) {
        summary += name + ":";
        for (double t : times) {
            char s[16];
            snprintf(s, sizeof s, " %.2f", t);
            summary += s;
        }
        summary += "\n";
    }
    std::ofstream(dir + "/finds.txt") << summary;
    SCOPED_TRACE("finds (recording seconds):\n" + summary + "plot: " + dir + "/envelope.png");

    // The join: the intro, once, at the start (the device opens just before
    // the client connects).
    ASSERT_EQ(finds["join"].size(), 1u);
    double join = finds["join"][0];
    EXPECT_LT(join, 3.0);
    // The shot when the button was pressed. The test's clock starts when the
    // client logs its connection, which comes a little after the join sound:
    // the shot ties the test's clock to the recording's, and the other
    // sounds the test caused must then fall where that clock puts them.
    double anchor = -1;
    for (double t : finds["shot"]) {
        if (t > join + shot_at - 0.5 && t < join + shot_at + 1.5 && anchor < 0) {
            anchor = t;
        }
    }
    ASSERT_GE(anchor, 0.0) << "no shot near " << join + shot_at;
    double offset = anchor - shot_at;
    // Footsteps while the forward key was held (a step takes a few tenths of
    // a second to begin and the last one may end after the key).
    int steps = 0;
    for (double t : finds["footstep"]) {
        steps += t > offset + walk_from - 0.2 && t < offset + walk_to + 0.5;
    }
    EXPECT_GE(steps, 2);
    // The grenade goes off when its fuse has burnt.
    bool on_time = false;
    for (double t : finds["explosion"]) {
        on_time |= std::fabs(t - (offset + thrown_at + 2.5)) < 0.4;
    }
    EXPECT_TRUE(on_time) << "expected at " << offset + thrown_at + 2.5;
}

} // namespace
