// Sound through the real OpenAL Soft, with its wave-file backend as the device:
// each case opens the device, plays, lets the mixer run in real time, closes
// the device (which completes the file) and measures the recording.
#include "app/soundlink.h"
#include "audio/sound.h"
#include "core/config.h"
#include "game/effects.h"
#include "game/gamestate.h"
#include "game/player.h"
#include "lifetimes.h"
#include "map/debris.h"
#include "render/camera.h"
#include "ui/hudinput.h"

#include <AL/al.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// OpenAL Soft reads its configuration once, at its first call: the device
// must be the wave writer before any test runs.
const fs::path& work_dir() {
    static fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("qb_sound_" + std::to_string(getpid()));
        fs::create_directories(d);
        FILE* f = fopen((d / "alsoft.conf").c_str(), "w");
        fprintf(f,
                "[general]\ndrivers = wave\nchannels = stereo\nsample-type = int16\nfrequency = 44100\n"
                "[wave]\nfile = %s\n",
                (d / "out.wav").c_str());
        fclose(f);
        setenv("ALSOFT_CONF", (d / "alsoft.conf").c_str(), 1);
        return d;
    }();
    return dir;
}
const fs::path& init_dir = work_dir();

// A steady tone (the measurements compare energies, so the signal must not
// change over its length): mono 16-bit, amplitude 0.5.
std::string write_tone(const char* name, double seconds, int channels = 1, int rate = 44100) {
    fs::path path = work_dir() / name;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(f, nullptr);
    size_t frames = static_cast<size_t>(seconds * rate);
    std::vector<short> pcm(frames * static_cast<size_t>(channels));
    for (size_t i = 0; i < frames; i++) {
        for (int c = 0; c < channels; c++) {
            pcm[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
                static_cast<short>(16383 * std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / rate));
        }
    }
    sf_writef_short(f, pcm.data(), static_cast<sf_count_t>(frames));
    sf_close(f);
    return path.string();
}

struct Recording {
    std::vector<float> left, right;
    double energy_left(size_t from = 0, size_t to = SIZE_MAX) const { return energy(left, from, to); }
    double energy_right(size_t from = 0, size_t to = SIZE_MAX) const { return energy(right, from, to); }
    static double energy(const std::vector<float>& v, size_t from, size_t to) {
        double e = 0;
        for (size_t i = from; i < std::min(to, v.size()); i++) {
            e += double(v[i]) * v[i];
        }
        return e;
    }
    // First and one past the last frame louder than the noise floor.
    std::pair<size_t, size_t> audible() const {
        size_t first = SIZE_MAX, last = 0;
        for (size_t i = 0; i < left.size(); i++) {
            if (std::fabs(left[i]) > 1e-3f || std::fabs(right[i]) > 1e-3f) {
                first = std::min(first, i);
                last = i + 1;
            }
        }
        return {first, last};
    }
};

Recording read_recording() {
    SF_INFO info{};
    SNDFILE* f = sf_open((work_dir() / "out.wav").c_str(), SFM_READ, &info);
    Recording r;
    EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
    if (!f) {
        return r;
    }
    EXPECT_EQ(info.channels, 2);
    std::vector<float> frames(static_cast<size_t>(info.frames) * 2);
    sf_readf_float(f, frames.data(), info.frames);
    sf_close(f);
    for (size_t i = 0; i < frames.size(); i += 2) {
        r.left.push_back(frames[i]);
        r.right.push_back(frames[i + 1]);
    }
    return r;
}

// Lets the mixer run for `seconds` with the frame's sound pass every 10 ms;
// `during` is called before each pass with the time since the start.
template <typename F>
void run_for(double seconds, F&& during) {
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (t >= seconds) {
            break;
        }
        during(t);
        sound_update();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
void run_for(double seconds) {
    run_for(seconds, [](double) {});
}

class SoundTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(chdir(QB_RUN_DIR), 0);
        settings_defaults(settings);
        lifetimes_reset();
        // Facing +z: +x is on the listener's left, -x on the right.
        camera.pos = glm::vec3(256, 32, 256);
        camera.yaw = 0;
        camera.pitch = 1.5707963f;
        camera.velocity = glm::vec3(0);
        sound_player_state = nullptr;
        ASSERT_TRUE(sound_init());
        tone = write_tone("tone.wav", 0.25);
        ASSERT_TRUE(sound_load(sounds[SOUND_HORN], tone.c_str(), 32));
        sound_update();
    }
    void TearDown() override {
        if (sound_enabled) {
            sound_shutdown();
        }
    }
    Recording finish() {
        sound_shutdown();
        return read_recording();
    }
    // Plays the tone once at `offset` from the listener and records it.
    Recording positional(glm::vec3 offset) {
        glm::vec3 at = camera.pos + offset;
        sound_play_at(false, SOUND_HORN, -1, at.x, at.y, at.z);
        run_for(0.4);
        return finish();
    }
    std::string tone;
};

double db(double a, double b) {
    return 10 * std::log10(a / b);
}

TEST_F(SoundTest, TheSideOfTheListenerASoundIsOnIsTheLouderChannel) {
    struct Case {
        float yaw;
        glm::vec3 offset;
        bool left_louder;
    };
    // Facing +z (yaw 0) the left is +x; facing -z (yaw pi) the left is -x.
    const Case cases[] = {
        {0.0f, {5, 0, 0}, true},
        {0.0f, {-5, 0, 0}, false},
        {3.1415927f, {5, 0, 0}, false},
        {3.1415927f, {-5, 0, 0}, true},
    };
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "yaw " << c.yaw << " offset x " << c.offset.x);
        if (!first) {
            SetUp();
        }
        first = false;
        camera.yaw = c.yaw;
        sound_update();
        Recording r = positional(c.offset);
        double l = r.energy_left(), rt = r.energy_right();
        ASSERT_GT(l + rt, 0.0) << "nothing was heard";
        if (c.left_louder) {
            EXPECT_GT(db(l, rt), 6.0);
        } else {
            EXPECT_GT(db(rt, l), 6.0);
        }
    }
}

TEST_F(SoundTest, GainFallsLinearlyWithDistanceAndIsSilentBeyondTheMaximum) {
    // Straight ahead, so both channels carry the same share.
    Recording near = positional({0, 0, 0.05f});
    double reference = near.energy_left() + near.energy_right();
    ASSERT_GT(reference, 1.0);
    for (float d : {8.0f, 16.0f, 24.0f, 32.0f, 40.0f}) {
        SCOPED_TRACE(testing::Message() << "distance " << d);
        SetUp();
        Recording r = positional({0, 0, d});
        double gain = std::sqrt((r.energy_left() + r.energy_right()) / reference);
        double expected = std::max(0.0, 1.0 - (d - 0.1) / (32.0 - 0.1));
        EXPECT_NEAR(gain, expected, 0.04);
    }
}

TEST_F(SoundTest, VolumeSetsTheListenerGain) {
    sound_play_local(SOUND_HORN);
    run_for(0.4);
    Recording full = finish();
    double reference = full.energy_left() + full.energy_right();
    // Volume 10 is the tone as loud as the file holds it: 0.25 s at
    // amplitude 0.5, panned to the centre, where OpenAL Soft's stereo output
    // gives each channel 0.595 of the source (0.709 of its power in all).
    double file_energy = 0.25 * 44100 * 0.5 * 0.5 / 2;
    EXPECT_NEAR(reference / file_energy, 0.709, 0.05);
    for (int volume : {0, 5, -3, 14}) {
        SCOPED_TRACE(testing::Message() << "volume " << volume);
        SetUp();
        sound_set_volume(volume);
        sound_play_local(SOUND_HORN);
        run_for(0.4);
        Recording r = finish();
        double gain = std::sqrt((r.energy_left() + r.energy_right()) / reference);
        double expected = std::clamp(volume, 0, 10) / 10.0;
        EXPECT_NEAR(gain, expected, 0.03);
    }
}

TEST_F(SoundTest, TheVolumeSettingIsTheGainAtStartUp) {
    sound_shutdown();
    settings.volume = 3;
    ASSERT_TRUE(sound_init());
    ASSERT_TRUE(sound_load(sounds[SOUND_HORN], tone.c_str(), 32));
    sound_play_local(SOUND_HORN);
    run_for(0.4);
    Recording quiet = finish();
    SetUp();
    sound_play_local(SOUND_HORN);
    run_for(0.4);
    Recording full = finish();
    double gain =
        std::sqrt((quiet.energy_left() + quiet.energy_right()) / (full.energy_left() + full.energy_right()));
    EXPECT_NEAR(gain, 0.3, 0.03);
}

TEST_F(SoundTest, ALocalSoundIsTheSameWhereverTheListenerIs) {
    sound_play_local(SOUND_HORN);
    run_for(0.4);
    Recording here = finish();
    SetUp();
    // Far beyond any maximum distance, turned and looking down.
    camera.pos = glm::vec3(5, 60, 500);
    camera.yaw = 2.0f;
    camera.pitch = 2.9f;
    sound_update();
    sound_play_local(SOUND_HORN);
    run_for(0.4);
    Recording there = finish();
    ASSERT_GT(here.energy_left(), 1.0);
    EXPECT_NEAR(there.energy_left() / here.energy_left(), 1.0, 0.02);
    EXPECT_NEAR(there.energy_right() / here.energy_right(), 1.0, 0.02);
    EXPECT_NEAR(here.energy_left() / here.energy_right(), 1.0, 0.02);
}

// The bound player, moved by the test.
glm::vec3 bound_position;
bool bound_present = true;
bool bound_state(int id, glm::vec3* position, glm::vec3* velocity) {
    if (id != 7 || !bound_present) {
        return false;
    }
    *position = bound_position;
    *velocity = glm::vec3(0);
    return true;
}

TEST_F(SoundTest, APlayerBoundSoundFollowsItsPlayerAndEndsWhenThePlayerLeaves) {
    std::string long_tone = write_tone("long.wav", 1.5);
    ASSERT_TRUE(sound_load(sounds[SOUND_SMGRELOAD], long_tone.c_str(), 32));
    sound_player_state = bound_state;
    bound_present = true;
    bound_position = camera.pos + glm::vec3(5, 0, 0); // on the left
    sound_play_on_player(SOUND_SMGRELOAD, bound_position, 7);
    // Left for 0.4 s, then on the right until 0.8 s, then the player leaves.
    run_for(1.2, [](double t) {
        if (t > 0.4) {
            bound_position = glm::vec3(256, 32, 256) + glm::vec3(-5, 0, 0);
        }
        if (t > 0.8) {
            bound_present = false;
        }
    });
    EXPECT_EQ(sound_sources.count, 0u) << "released when its player left";
    Recording r = finish();
    auto [first, last] = r.audible();
    ASSERT_LT(first, last) << "nothing was heard";
    double seconds = double(last - first) / 44100;
    // Heard for about 0.8 s of its 1.5 s: it stopped when the player left.
    EXPECT_GT(seconds, 0.6);
    EXPECT_LT(seconds, 1.1);
    size_t early_end = first + size_t(0.3 * 44100), late_start = first + size_t(0.5 * 44100);
    size_t late_end = first + size_t(0.7 * 44100);
    EXPECT_GT(db(r.energy_left(first, early_end), r.energy_right(first, early_end)), 6.0);
    EXPECT_GT(db(r.energy_right(late_start, late_end), r.energy_left(late_start, late_end)), 6.0);
}

TEST_F(SoundTest, WithoutItsPlayerABoundSoundIsReleasedAndOthersPlayOn) {
    sound_player_state = nullptr; // no player table: no bound player is present
    sound_play_on_player(SOUND_HORN, camera.pos, 3);
    sound_play_at(false, SOUND_HORN, -1, camera.pos.x, camera.pos.y, camera.pos.z);
    sound_play_at(true, SOUND_HORN, 3, 0, 0, 0);
    ASSERT_EQ(sound_sources.count, 3u);
    sound_update();
    ASSERT_EQ(sound_sources.count, 1u);
    EXPECT_EQ(sound_sources.items[0].player_id, -1);
    run_for(0.4);
    EXPECT_EQ(sound_sources.count, 0u) << "finished sources go back to the pool";
}

TEST_F(SoundTest, APlayerBoundSoundThatFinishedIsReleasedWhileItsPlayerStays) {
    sound_player_state = bound_state;
    bound_present = true;
    bound_position = camera.pos;
    sound_play_on_player(SOUND_HORN, bound_position, 7);
    ASSERT_EQ(sound_sources.count, 1u);
    run_for(0.5);
    EXPECT_EQ(sound_sources.count, 0u);
}

TEST_F(SoundTest, WhenEverySourcePlaysTheQuietestIsTaken) {
    std::string long_tone = write_tone("long.wav", 1.5);
    ASSERT_TRUE(sound_load(sounds[SOUND_HORN], long_tone.c_str(), 32));
    // One close sound, then far ones until the pool is full; the farthest
    // one (30 units, nearly silent) is played second, so the oldest rule
    // alone would take the close one instead.
    sound_play_at(false, SOUND_HORN, -1, camera.pos.x, camera.pos.y, camera.pos.z + 1);
    sound_play_at(false, SOUND_HORN, -1, camera.pos.x, camera.pos.y, camera.pos.z + 30);
    for (int i = 2; i < SOUND_SOURCES_MAX; i++) {
        sound_play_at(false, SOUND_HORN, -1, camera.pos.x, camera.pos.y, camera.pos.z + 20);
    }
    ASSERT_EQ(sound_sources.count, unsigned(SOUND_SOURCES_MAX));
    // Many more than the pool holds: never more sources, never a failure.
    for (int i = 0; i < 3 * SOUND_SOURCES_MAX; i++) {
        sound_play_at(false, SOUND_HORN, -1, camera.pos.x, camera.pos.y, camera.pos.z + 10);
        ASSERT_LE(sound_sources.count, unsigned(SOUND_SOURCES_MAX));
    }
    bool close_plays = false, farthest_plays = false, far20 = false;
    for (unsigned i = 0; i < sound_sources.count; i++) {
        float z = sound_sources.items[i].position.z - camera.pos.z;
        close_plays |= std::fabs(z - 1) < 0.01f;
        farthest_plays |= std::fabs(z - 30) < 0.01f;
        far20 |= std::fabs(z - 20) < 0.01f;
    }
    EXPECT_TRUE(close_plays);
    EXPECT_FALSE(farthest_plays);
    EXPECT_FALSE(far20) << "each quieter source goes before a louder one";
    // Equally loud: the oldest goes. The pool now holds the close sound and
    // sounds at 10 units; another one at 10 takes the oldest of those.
    uint32_t oldest = UINT32_MAX;
    for (unsigned i = 0; i < sound_sources.count; i++) {
        if (std::fabs(sound_sources.items[i].position.z - camera.pos.z - 10) < 0.01f) {
            oldest = std::min(oldest, sound_sources.items[i].serial);
        }
    }
    sound_play_at(false, SOUND_HORN, -1, camera.pos.x, camera.pos.y, camera.pos.z + 10);
    for (unsigned i = 0; i < sound_sources.count; i++) {
        EXPECT_NE(sound_sources.items[i].serial, oldest);
    }
}

TEST_F(SoundTest, ASoundIdOutsideTheTablePlaysNothing) {
    for (int id : {-1, int(SOUND_COUNT), SOUND_COUNT + 100, 1 << 30}) {
        sound_play_at(false, id, -1, 1, 2, 3);
        sound_play_local(id);
        sound_play_on_player(id, glm::vec3(0), 0);
    }
    EXPECT_EQ(sound_sources.count, 0u);
    EXPECT_EQ(sound_find("wav/nothing.wav"), -1);
    EXPECT_EQ(sound_find(nullptr), -1);
    EXPECT_EQ(sound_find("wav/explode.wav"), SOUND_EXPLODE);
    EXPECT_EQ(sound_find("wav/impact.wav"), SOUND_IMPACT);
    run_for(0.2);
    Recording r = finish();
    // The 16-bit output is dithered: silence is a few units of energy below
    // one full-scale sample.
    EXPECT_LT(r.energy_left() + r.energy_right(), 1e-3);
}

TEST_F(SoundTest, EveryGameSoundIsLoadedWithItsMaximumDistance) {
    for (int i = 0; i < SOUND_COUNT; i++) {
        EXPECT_NE(sounds[i].buffer, 0u) << SOUND_FILES[i].path;
        EXPECT_FLOAT_EQ(sounds[i].reference_distance, 0.1f);
    }
    EXPECT_FLOAT_EQ(sounds[SOUND_EXPLODE].max_distance, 53);
    EXPECT_FLOAT_EQ(sounds[SOUND_DEATH].max_distance, 24);
    EXPECT_FLOAT_EQ(sounds[SOUND_INTRO].max_distance, 1024);
}

// The modules that make sounds name them by file; the link turns them into
// sources, binds player sounds to their players and applies the volume keys.
TEST_F(SoundTest, TheGameReachesTheSoundModuleThroughItsHooks) {
    soundlink_install();
    players[5].connected = 1;
    players[5].pos = camera.pos + glm::vec3(3, 0, 0);
    glm::vec3 at = camera.pos + glm::vec3(0, 0, 4);
    float debris_at[3] = {at.x, at.y, at.z};

    game_hooks.play_sound("wav/build.wav", &at);
    game_hooks.play_sound("wav/intro.wav", nullptr);
    game_hooks.play_sound("wav/unknown.wav", &at);
    game_hooks.play_sound("wav/explode.wav", &at);
    debris_hooks.play_sound("wav/debris.wav", debris_at);
    game_hooks.play_sound_on_player("wav/smgreload.wav", 5, false);
    game_hooks.play_sound_on_player("wav/footstep1.wav", 5, true);
    ASSERT_EQ(sound_sources.count, 6u) << "the unknown file plays nothing";
    int bound = 0, local = 0;
    for (unsigned i = 0; i < sound_sources.count; i++) {
        const PlayingSource& p = sound_sources.items[i];
        bound += p.player_id == 5;
        local += p.local;
        if (p.sound == SOUND_EXPLODE || p.sound == SOUND_DEBRIS || p.sound == SOUND_BUILD) {
            EXPECT_FLOAT_EQ(p.position.z, at.z);
        }
    }
    EXPECT_EQ(bound, 2);
    EXPECT_EQ(local, 2); // the intro and the first-person footstep

    // The player leaves: both of his sounds end with him.
    players[5].connected = 0;
    sound_update();
    EXPECT_EQ(sound_sources.count, 4u);

    hud_volume_hook(0.3f);
    float gain = 0;
    alGetListenerf(AL_GAIN, &gain);
    EXPECT_FLOAT_EQ(gain, 0.3f);
}

// ---- Decoding ----

// Frames of a file whose channel c carries the value (c + 1) * 1000 throughout.
std::string write_channels(const char* name, int channels, int frames) {
    fs::path path = work_dir() / name;
    SF_INFO info{};
    info.samplerate = 22050;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(f, nullptr);
    std::vector<short> pcm;
    for (int i = 0; i < frames; i++) {
        for (int c = 0; c < channels; c++) {
            pcm.push_back(static_cast<short>((c + 1) * 1000 * (i % 2 ? -1 : 1)));
        }
    }
    sf_writef_short(f, pcm.data(), frames);
    sf_close(f);
    return path.string();
}

TEST(SoundDecode, EveryChannelIsAveragedIntoOne) {
    struct Case {
        int channels;
        int average; // of (c + 1) * 1000 over the channels
    };
    // The 4- and 6-channel files would come out as pairs of neighbouring
    // channels read as frames if only two channels were averaged.
    for (Case c : {Case{1, 1000}, Case{2, 1500}, Case{4, 2500}, Case{6, 3500}}) {
        SCOPED_TRACE(c.channels);
        std::string path = write_channels("channels.wav", c.channels, 1000);
        SoundPcm pcm;
        ASSERT_TRUE(sound_decode(path.c_str(), &pcm));
        EXPECT_EQ(pcm.channels, c.channels);
        EXPECT_EQ(pcm.rate, 22050);
        // A stereo file of 1000 frames is 1000 mono samples: 2000 bytes.
        ASSERT_EQ(pcm.samples.size(), 1000u);
        EXPECT_EQ(pcm.samples[0], c.average);
        EXPECT_EQ(pcm.samples[1], -c.average);
        EXPECT_EQ(pcm.samples[999], -c.average);
    }
}

TEST(SoundDecode, MissingAndBrokenFilesAreRefused) {
    fs::path garbage = work_dir() / "garbage.wav";
    FILE* f = fopen(garbage.c_str(), "wb");
    fputs("RIFF\x10\0\0\0WAVEfmt nonsense", f);
    fclose(f);
    fs::path empty = work_dir() / "empty.wav";
    fclose(fopen(empty.c_str(), "wb"));
    std::string silent = write_channels("noframes.wav", 1, 0);
    for (std::string path : {std::string("/nonexistent/x.wav"), garbage.string(), empty.string(), silent}) {
        SCOPED_TRACE(path);
        SoundPcm pcm;
        EXPECT_FALSE(sound_decode(path.c_str(), &pcm));
    }
}

// A game sound that does not load ends the program, naming the file.
TEST(SoundStartup, AnUndecodableOrMissingGameSoundIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (bool missing : {false, true}) {
        SCOPED_TRACE(missing ? "missing" : "broken");
        fs::path run = work_dir() / "run";
        fs::remove_all(run);
        fs::create_directories(run / "wav");
        for (const SoundFile& s : SOUND_FILES) {
            fs::copy_file(fs::path(QB_RUN_DIR) / s.path, run / s.path);
        }
        fs::remove(run / "wav/explode.wav");
        if (!missing) {
            FILE* f = fopen((run / "wav/explode.wav").c_str(), "wb");
            fputs("not a sound at all", f);
            fclose(f);
        }
        ASSERT_EQ(chdir(run.c_str()), 0);
        settings_defaults(settings);
        EXPECT_EXIT(sound_init(), testing::ExitedWithCode(1), "Could not load sound wav/explode.wav");
        ASSERT_EQ(chdir(QB_RUN_DIR), 0);
    }
}

} // namespace
