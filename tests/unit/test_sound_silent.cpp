// Sound without a device: OpenAL Soft is given no usable backend, as on a
// machine without sound hardware. The game goes on silent after one warning.
#include "audio/sound.h"
#include "core/config.h"
#include "shared/log.h"

#include "support_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

TEST(SoundSilent, WithoutADeviceTheGameRunsSilentAfterOneWarning) {
    fs::path dir = fs::temp_directory_path() / ("qb_sound_silent_" + std::to_string(getpid()));
    fs::create_directories(dir);
    {
        std::ofstream conf(dir / "alsoft.conf");
        conf << "[general]\ndrivers = nonexistent\n";
    }
    // Read at OpenAL's first call, which is the one below.
    setenv("ALSOFT_CONF", (dir / "alsoft.conf").c_str(), 1);
    // No wav/ folder here: with sound off nothing is loaded.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    ASSERT_TRUE(log_open_file((dir / "log.txt").c_str()));
    settings_defaults(settings);

    EXPECT_FALSE(sound_init());
    EXPECT_EQ(sound_enabled, 0);
    sound_play_at(false, SOUND_EXPLODE, -1, 1, 2, 3);
    sound_play_local(SOUND_BEEP1);
    sound_play_on_player(SOUND_FOOTSTEP1, glm::vec3(0), 4);
    sound_set_volume(3);
    sound_update();
    EXPECT_EQ(sound_sources.count, 0u);
    EXPECT_TRUE(sound_load(sounds[SOUND_HORN], "wav/horn.wav", 1024)) << "nothing to load while silent";
    EXPECT_EQ(sounds[SOUND_HORN].buffer, 0u);
    sound_shutdown();

    log_flush();
    log_close_file();
    std::string log = support_read_text((dir / "log.txt").string());
    size_t warn = log.find("WARN");
    ASSERT_NE(warn, std::string::npos) << log;
    EXPECT_NE(log.find("Could not open sound device!"), std::string::npos) << log;
    EXPECT_EQ(log.find("WARN", warn + 1), std::string::npos) << "one warning only:\n" << log;
    fs::remove_all(dir);
}
