// The sound module's per-frame cost: the pass over 64 live sources (half of
// them following players), and playing one sound from a pool with free
// sources and from a full one (which takes the quietest source).
// OpenAL Soft mixes into its null device here unless ALSOFT_CONF names
// another configuration; the mixer's own thread is not measured.
#include "audio/sound.h"
#include "core/config.h"
#include "render/camera.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Times sound_update and sound_play_at on a pool filled to a chosen level with one long tone.
// open_sound prepares the device, the settings and the tone once and has to succeed before
// anything is played. The benchmarks share the global source pool, so each empties it with
// stop_all before and after its run. Sources that follow a player get their position through the
// sound_player_state hook, which stop_all swaps for a moment to have them released.
std::string temp_path(const char* name) {
    return "/tmp/qb_bench_sound_" + std::to_string(getpid()) + "_" + name;
}

// A 60 s tone, so that no source ends while it is measured.
std::string write_long_tone() {
    std::string path = temp_path("tone.wav");
    SF_INFO info{};
    info.samplerate = 22050;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    // One channel, so samples and frames are the same count: 60 times 22050 is 1323000.
    std::vector<short> pcm(60 * 22050);
    for (size_t i = 0; i < pcm.size(); i++) {
        pcm[i] = static_cast<short>(8000 * std::sin(static_cast<double>(i) * 0.1));
    }
    sf_writef_short(f, pcm.data(), static_cast<sf_count_t>(pcm.size()));
    // Closing completes the file, so it must come before the path is handed on for loading.
    sf_close(f);
    return path;
}

// Answers true for every id, so no source is dropped for a missing player; the ids stand one unit
// apart along x.
bool player_state(int id, glm::vec3* position, glm::vec3* velocity) {
    *position = glm::vec3(100.0f + static_cast<float>(id), 30.0f, 100.0f);
    *velocity = glm::vec3(0.01f, 0.0f, 0.0f);
    return true;
}

bool open_sound() {
    static bool opened = false;
    if (opened) {
        return sound_enabled != 0;
    }
    // Set before the work, so a failed setup is not tried again; later calls just report
    // sound_enabled.
    opened = true;
    if (!getenv("ALSOFT_CONF")) {
        std::string conf = temp_path("alsoft.conf");
        FILE* f = fopen(conf.c_str(), "w");
        fputs("[general]\ndrivers = null\n", f);
        fclose(f);
        // This must be in the environment before sound_init opens the device.
        setenv("ALSOFT_CONF", conf.c_str(), 1);
    }
    if (chdir(QB_RUN_DIR) != 0) {
        return false;
    }
    settings_defaults(settings);
    camera_init();
    sound_player_state = player_state;
    if (!sound_init()) {
        return false;
    }
    std::string tone = write_long_tone();
    bool ok = sound_load(sounds[SOUND_HORN], tone.c_str(), 64);
    remove(tone.c_str());
    return ok;
}

void stop_all() {
    // With a hook that knows no player, the pass below lets go of every source, including the
    // positioned ones, which are given a player id for this.
    sound_player_state = [](int, glm::vec3*, glm::vec3*) { return false; };
    for (unsigned i = 0; i < sound_sources.count; i++) {
        sound_sources.items[i].player_id = 0; // released by the next pass
    }
    sound_update();
    sound_player_state = player_state;
}

// Odd indices follow a player and even ones stand at a fixed place, so 64 gives 32 of each.
void fill(int count) {
    for (int i = 0; i < count; i++) {
        if (i % 2) {
            sound_play_on_player(SOUND_HORN, glm::vec3(100, 30, 100), i);
        } else {
            sound_play_at(false, SOUND_HORN, -1, 90.0f + static_cast<float>(i), 30, 110);
        }
    }
}

void BM_SoundUpdate64(benchmark::State& state) {
    if (!open_sound()) {
        state.SkipWithError("no sound device");
        return;
    }
    stop_all();
    fill(64);
    for (auto _ : state) {
        // The listener moves a little, so no pass repeats the position of the one before.
        camera.pos.x += 0.001f;
        sound_update();
    }
    state.counters["sources"] = sound_sources.count;
    stop_all();
}
BENCHMARK(BM_SoundUpdate64)->Unit(benchmark::kMicrosecond);

void BM_SoundPlayFreePool(benchmark::State& state) {
    if (!open_sound()) {
        state.SkipWithError("no sound device");
        return;
    }
    stop_all();
    int played = 0;
    for (auto _ : state) {
        sound_play_at(false, SOUND_HORN, -1, 100, 30, 100);
        // Emptying at half the pool keeps a free source ready for each timed play, and the
        // emptying itself is not timed.
        if (++played == SOUND_SOURCES_MAX / 2) {
            state.PauseTiming();
            stop_all();
            played = 0;
            state.ResumeTiming();
        }
    }
    stop_all();
}
BENCHMARK(BM_SoundPlayFreePool)->Unit(benchmark::kMicrosecond);

void BM_SoundPlayFullPool(benchmark::State& state) {
    if (!open_sound()) {
        state.SkipWithError("no sound device");
        return;
    }
    stop_all();
    fill(SOUND_SOURCES_MAX);
    for (auto _ : state) {
        sound_play_at(false, SOUND_HORN, -1, 100, 30, 100);
    }
    // Read before stop_all, this shows whether the pool really was full.
    state.counters["sources"] = sound_sources.count;
    stop_all();
}
BENCHMARK(BM_SoundPlayFullPool)->Unit(benchmark::kMicrosecond);

} // namespace

// Written out instead of BENCHMARK_MAIN so that the sound module is shut down after the last
// benchmark.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sound_shutdown();
    return 0;
}
