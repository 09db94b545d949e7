#include "core/config.h"
#include "core/keys.h"

#include "support_files.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Loads the text as config.ini would be, from the defaults.
void load(const std::string& text) {
    settings_defaults(settings);
    config_load_text(text.c_str());
}

std::string save_to_temp() {
    static std::string path = testing::TempDir() + "qb_config_test.ini";
    config_path = path.c_str();
    EXPECT_TRUE(config_save());
    config_path = "config.ini";
    return support_read_text(path);
}

std::string line(const char* key, const char* value) {
    char buffer[128];
    snprintf(buffer, sizeof buffer, "%-31s= %s\r\n", key, value);
    return buffer;
}

} // namespace

TEST(Config, OnlyANameKeepsDefaultsAndSaveAppendsEverything) {
    load("[client]\nname = Alice\n");
    EXPECT_STREQ(settings.name, "Alice");
    EXPECT_EQ(settings.xres, 800);
    EXPECT_EQ(settings.volume, 10);
    EXPECT_FLOAT_EQ(settings.camera_fov, 70.0f);
    EXPECT_EQ(settings.show_news, 1);
    // The readability outline and the hit marker are on for a new player.
    EXPECT_EQ(settings.hud_outline, 1);
    EXPECT_EQ(settings.hit_marker, 1);

    std::string expected =
        "\r\n[client]\r\n" + line("name", "Alice") + line("xres", "800") + line("yres", "600") +
        line("windowed", "1") + line("multisamples", "0") + line("greedy_meshing", "0") + line("vsync", "0") +
        line("mouse_sensitivity", "5.000000") + line("show_news", "1") + line("vol", "10") +
        line("show_fps", "0") + line("voxlap_models", "0") + line("force_displaylist", "0") +
        line("inverty", "0") + line("smooth_fog", "0") + line("ambient_occlusion", "0") +
        line("camera_fov", "70.000000") + line("hold_down_sights", "0") + line("chat_shadow", "0") +
        line("hud_outline", "1") + line("hit_marker", "1") + line("show_player_arms", "0") +
        "\r\n[controls]\r\n";
    // Bindings follow in the sorted list order: the "Block" category first.
    expected += line("cube_color_down", "264");
    std::string written = save_to_temp();
    EXPECT_EQ(written.substr(0, expected.size()), expected);
    int named = 0;
    for (int i = 0; i < key_bindings.count; i++) {
        if (key_bindings.items[i].config_name[0]) {
            named++;
            char key[16];
            snprintf(key, sizeof key, "%i", key_bindings.items[i].key);
            EXPECT_NE(written.find(line(key_bindings.items[i].config_name, key)), std::string::npos)
                << key_bindings.items[i].config_name;
        }
    }
    EXPECT_EQ(named, 34); // the game's 33 and the demo record key
}

TEST(Config, ConversionsAndClamps) {
    struct Case {
        const char* text;
        int volume;
        float fov;
        int fullscreen;
    } cases[] = {
        {"[client]\nvol=15\ncamera_fov=120\nwindowed=1\n", 10, 100.0f, 0},
        {"[client]\nvol=-3\ncamera_fov=50\nwindowed=0\n", 0, 70.0f, 1},
        {"[client]\nvol=7\ncamera_fov=85.5\nwindowed=yes\n", 7, 85.5f, 1}, // not a number reads as 0
    };
    for (const Case& c : cases) {
        load(c.text);
        EXPECT_EQ(settings.volume, c.volume) << c.text;
        EXPECT_FLOAT_EQ(settings.camera_fov, c.fov) << c.text;
        EXPECT_EQ(settings.fullscreen, c.fullscreen) << c.text;
    }
    load("[client]\nxres = 1024 ; comment\nyres = 768;more\nname = ABCDEFGHIJKLMNOPQRSTUVWXYZ\n");
    EXPECT_EQ(settings.xres, 1024);
    EXPECT_EQ(settings.yres, 768);
    EXPECT_STREQ(settings.name, "ABCDEFGHIJKLMNO"); // cut to 15 characters
    load("\xEF\xBB\xBF[client]\nxres=640\n");
    EXPECT_EQ(settings.xres, 640);
    // Values that read as infinite or not a number keep the setting.
    load("[client]\ncamera_fov=85\nmouse_sensitivity=3\ncamera_fov=nan\nmouse_sensitivity=-inf\n"
         "camera_fov=1e999\n");
    EXPECT_FLOAT_EQ(settings.camera_fov, 85.0f);
    EXPECT_FLOAT_EQ(settings.mouse_sensitivity, 3.0f);
    // Keys are case-sensitive and only the client section sets settings.
    load("[client]\nXRES=640\n[other]\nyres=100\n");
    EXPECT_EQ(settings.xres, 800);
    EXPECT_EQ(settings.yres, 600);
}

TEST(Config, ControlOverridesUseAutomaticBase) {
    struct Case {
        const char* value;
        int key;
    } cases[] = {{"0x20", 32}, {"040", 32}, {"32", 32}, {"71", 71}};
    for (const Case& c : cases) {
        load(std::string("[controls]\njump = ") + c.value + "\n");
        ASSERT_NE(bindings_find_config("jump"), nullptr);
        EXPECT_EQ(bindings_find_config("jump")->key, c.key) << c.value;
        EXPECT_EQ(bindings_find_config("jump")->default_key, 32);
    }
    load("[controls]\nno_such_action = 5\n");
    EXPECT_EQ(config_entry_get("controls", "no_such_action"), std::string("5"));
}

TEST(Config, UnknownEntriesAndDuplicatesSurviveASave) {
    load("[client]\nxres=1024\n[mods]\nshiny = yes please\n[client]\nxres=1280\nyres=720\n");
    EXPECT_EQ(settings.xres, 1280); // applied twice, the later wins
    settings.xres = 1920;
    std::string written = save_to_temp();
    std::string head = "\r\n[client]\r\n" + line("xres", "1920") + "\r\n[mods]\r\n" +
                       line("shiny", "yes please") + "\r\n[client]\r\n" + line("xres", "1280") +
                       line("yres", "720") + line("name", "DEV_CLIENT");
    EXPECT_EQ(written.substr(0, head.size()), head);
    // Read back: the second occurrence still wins at the next start.
    load(written);
    EXPECT_EQ(settings.xres, 1280);
    EXPECT_EQ(config_entry_get("mods", "shiny"), std::string("yes please"));
}

// Values the INI reader would cut (" ;" starts an inline comment) or strip
// (whitespace at either end) come back from a save exactly as they were.
TEST(Config, EveryValueComesBackFromASave) {
    const char* values[] = {
        "a ;b",
        "a\t;b",
        "x\v;y ;z",
        " lead",
        "\tlead",
        "trail ",
        "trail\r",
        "  ",
        "\t",
        " ; ",
        ";x",
        "a;b",
        "a=b",
        "=",
        "#x",
        "# ;x",
        "a\\b",
        "\\",
        "\\\\",
        "a \\;b",
        "a \\\\;b",
        "\\ x",
        "\\\\ x",
        "x \\",
        "x \\\\",
        " \\ ",
        "\\;",
        "",
        "ulo://127.0.0.1:32887",
        "a \\",
    };
    for (const char* value : values) {
        load("[mods]\nkept = placeholder\n");
        std::string name = std::string(value).substr(0, 15);
        snprintf(settings.name, sizeof settings.name, "%s", name.c_str());
        snprintf(config_entries.items[0].value, sizeof config_entries.items[0].value, "%s", value);
        std::string written = save_to_temp();
        load(written);
        EXPECT_STREQ(settings.name, name.c_str()) << "[" << value << "] written as:\n" << written;
        const char* kept = config_entry_get("mods", "kept");
        ASSERT_NE(kept, nullptr) << written;
        EXPECT_STREQ(kept, value) << written;
    }
    // The marks in the file: one backslash where the reader would cut or strip.
    load("[mods]\nkept = placeholder\n");
    snprintf(config_entries.items[0].value, sizeof config_entries.items[0].value, " a ;b ");
    EXPECT_NE(save_to_temp().find(line("kept", "\\ a \\;b \\")), std::string::npos);
}

// Files written by hand or by earlier versions read as they always did: a
// backslash is only special between whitespace and ";" or at an end next to
// whitespace, where the reader could not have seen it before.
TEST(Config, ExistingFilesReadTheSame) {
    struct Case {
        const char* line;
        const char* value;
    } cases[] = {
        {"kept = bob ;a comment", "bob"},
        {"kept = C:\\dir\\new", "C:\\dir\\new"},
        {"kept = \\o/", "\\o/"},
        {"kept = a\\;b", "a\\;b"},
        {"kept=a;b", "a;b"},
        {"kept=;x", ";x"},
        {"kept =   spaced  out  ", "spaced  out"},
        {"kept = x=y", "x=y"},
    };
    for (const Case& c : cases) {
        load(std::string("[mods]\n") + c.line + "\n");
        const char* kept = config_entry_get("mods", "kept");
        ASSERT_NE(kept, nullptr) << c.line;
        EXPECT_STREQ(kept, c.value) << c.line;
    }
}

TEST(Config, EntriesComeBackAsSaved) {
    // A key of the client's in another section is not the setting: saving
    // leaves it alone and writes the name where it is read.
    load("[mods]\nname = modname\n= no key\nafter = 1\n");
    snprintf(settings.name, sizeof settings.name, "Alice");
    load(save_to_temp());
    EXPECT_STREQ(settings.name, "Alice");
    EXPECT_EQ(config_entry_get("mods", "name"), std::string("modname"));
    EXPECT_EQ(config_entry_get("mods", ""), std::string("no key"));
    EXPECT_EQ(config_entry_get("mods", "after"), std::string("1"));
    // A key too long to keep would come back cut (here as "name"): not kept.
    load("[client]\nname                                x = Mallory\n");
    EXPECT_EQ(config_entries.count, 0);
    load(save_to_temp());
    EXPECT_STREQ(settings.name, "DEV_CLIENT");
    // Entries before any section, the first one beginning like a byte order mark.
    load("\xEF\xBB\xBF\xEF\xBB\xBFkey = v\n");
    ASSERT_EQ(config_entries.count, 1);
    load(save_to_temp());
    EXPECT_EQ(config_entry_get("", "\xEF\xBB\xBFkey"), std::string("v"));
}

TEST(Config, GarbageIsReadWithoutCrashKeepingWhatIsReadable) {
    std::mt19937 rng(7);
    std::string garbage;
    for (int i = 0; i < 20000; i++) {
        garbage += static_cast<char>(rng() % 255 + 1);
    }
    std::string text = garbage + "\n[client\nname\n" + std::string(500, 'x') +
                       "=1\n= novalue\n[client]\nyres=720\n" + "vsync=" + std::string(300, '9') + "\n";
    load(text);
    EXPECT_EQ(settings.yres, 720);
    EXPECT_GT(config_entries.count, 0);
    save_to_temp();
}

TEST(Config, DescriptorsAndPresetTexts) {
    load("");
    ASSERT_EQ(config_descriptors.count, 21);
    const SettingDescriptor& width = config_descriptors.items[4];
    EXPECT_STREQ(width.label, "Game width");
    EXPECT_EQ(width.value, &settings_edit.xres);
    char text[64];
    width.format_preset(text, sizeof text, 800, 1);
    EXPECT_STREQ(text, "default: 800px");
    width.format_preset(text, sizeof text, 1920, 5);
    EXPECT_STREQ(text, "1920px");
    const SettingDescriptor& vsync = config_descriptors.items[6];
    vsync.format_preset(text, sizeof text, 0, 0);
    EXPECT_STREQ(text, "disabled");
    vsync.format_preset(text, sizeof text, 1, 1);
    EXPECT_STREQ(text, "enabled");
    vsync.format_preset(text, sizeof text, 144, 4);
    EXPECT_STREQ(text, "max 144 fps");
    const SettingDescriptor& msaa = config_descriptors.items[8];
    EXPECT_EQ(msaa.preset_count, 5);
    msaa.format_preset(text, sizeof text, 0, 0);
    EXPECT_STREQ(text, "No MSAA");
    msaa.format_preset(text, sizeof text, 4, 2);
    EXPECT_STREQ(text, "4x MSAA");
    EXPECT_STREQ(config_descriptors.items[20].label, "Show news");
}

TEST(Config, UnwritableFileIsReported) {
    load("");
    config_path = "/nonexistent-folder/config.ini";
    EXPECT_FALSE(config_save());
    config_path = "config.ini";
}

// A full disk, made real with the file size limit: every write past 64 bytes
// fails as it would on a full file system. The save must fail, say so, and
// leave the old file byte for byte, with its mode and no stray temporary file.
TEST(Config, SaveCutShortByAFullDiskKeepsTheOldFile) {
    std::string folder = testing::TempDir() + "qb_config_full_" + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    std::string path = folder + "/config.ini";
    std::string old = "[client]\r\nname = Kept\r\n[controls]\r\nmove_forward = 87\r\n"
                      "[mod]\r\nforeign = entry " +
                      std::string(200, 'x') + "\r\n";
    std::ofstream(path, std::ios::binary) << old;
    chmod(path.c_str(), 0640);
    load(old);

    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit small = saved;
    small.rlim_cur = 64;
    auto previous = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    config_path = path.c_str();
    bool saved_ok = config_save();
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);
    config_path = "config.ini";

    EXPECT_FALSE(saved_ok);
    EXPECT_EQ(support_read_text(path), old);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    int files = 0;
    for (auto& entry : std::filesystem::directory_iterator(folder)) {
        (void)entry;
        files++;
    }
    EXPECT_EQ(files, 1) << "the temporary file is removed";

    // With room again the same save goes through and keeps the mode.
    config_path = path.c_str();
    EXPECT_TRUE(config_save());
    config_path = "config.ini";
    EXPECT_NE(support_read_text(path).find("foreign"), std::string::npos);
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    std::filesystem::remove_all(folder);
}

TEST(ConfigDeathTest, MissingFileIsFatal) {
    config_path = "/nonexistent-folder/config.ini";
    EXPECT_EXIT(config_load(), testing::ExitedWithCode(1),
                "ERROR: failed to open '/nonexistent-folder/config.ini'");
    config_path = "config.ini";
}
