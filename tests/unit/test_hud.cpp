// The HUD's pure rules: chat completion scoring, the chat line's bound under
// typing, paste and completion, the volume bounds and the respawn beeps.
#include "core/config.h"
#include "game/combat.h"
#include "game/gamestate.h"
#include "game/hitbox.h"
#include "game/hudstate.h"
#include "game/player.h"
#include "lifetimes.h"
#include "map/floating.h"
#include "map/map.h"
#include "render/camera.h"
#include "render/chunk.h"
#include "shared/physics.h"
#include "ui/hudchat.h"
#include "ui/hudcomplete.h"
#include "ui/huddraw.h"
#include "ui/hudinput.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(ChatComplete, Scoring) {
    const char* const names[] = {"deuce", "Deucer", "/help", "/helpme", "Blue", "Green", "dan"};
    struct Case {
        const char* word;
        const char* best; // null: no completion
    } cases[] = {
        {"deu", "deuce"},  // exact prefix beats the case-insensitive one
        {"DEU", "Deucer"}, // "D" exact, "EU" equal ignoring case: 4 against 3
        {"dEU", "deuce"},  // "d" exact here
        {"/he", "/help"},  // equal scores: the earlier candidate
        {"g", "Green"},    // only case-insensitive
        {"*an", "dan"},    // the star matches anything
        {"x", nullptr},    // nothing matches
        {"deuz", nullptr}, // the first mismatch scores 0 for every candidate
        {"Bl*e", "Blue"},
    };
    for (const Case& c : cases) {
        const char* got = chat_complete_from(c.word, names, 7);
        if (!c.best) {
            EXPECT_EQ(got, nullptr) << c.word;
        } else {
            ASSERT_NE(got, nullptr) << c.word;
            EXPECT_STREQ(got, c.best) << c.word;
        }
    }
}

class ChatLine : public ::testing::Test {
  protected:
    void SetUp() override {
        hud_chat_open_mode(1, nullptr);
        hud_chat_frame(); // the opening key's character has gone by
    }
    void TearDown() override { hud_chat_close(); }
};

TEST_F(ChatLine, TypingStopsAt127) {
    for (int i = 0; i < 200; i++) {
        hud_chat_append('a');
    }
    EXPECT_EQ(strlen(chat_input), 127u);
    hud_chat_backspace();
    EXPECT_EQ(strlen(chat_input), 126u);
    hud_chat_append('\x01'); // control characters are not typed
    hud_chat_append('\xe9');
    EXPECT_EQ(strlen(chat_input), 126u);
}

TEST_F(ChatLine, PasteIsBoundedAndOneLine) {
    hud_chat_paste("hello\nworld");
    EXPECT_STREQ(chat_input, "hello world");
    std::string huge(100000, 'x');
    hud_chat_paste(huge.c_str());
    EXPECT_EQ(strlen(chat_input), 127u);
    EXPECT_EQ(std::string(chat_input).substr(0, 12), "hello worldx");
}

TEST_F(ChatLine, CompletionReplacesLastWordWithinTheBound) {
    lifetimes_reset();
    Player& p = players[3];
    p.connected = 1;
    strcpy(p.name, "Quarryman");
    hud_chat_paste("hi qua");
    EXPECT_TRUE(hud_chat_complete());
    EXPECT_STREQ(chat_input, "hi Quarryman");

    // Tab without a match leaves the line unchanged.
    hud_chat_paste(" zzz");
    EXPECT_FALSE(hud_chat_complete());
    EXPECT_STREQ(chat_input, "hi Quarryman zzz");

    // A completion near the end of a full line is cut at the bound.
    hud_chat_close();
    hud_chat_open_mode(1, nullptr);
    hud_chat_paste(std::string(123, 'a').c_str());
    hud_chat_paste(" /vo");
    EXPECT_TRUE(hud_chat_complete());
    EXPECT_EQ(strlen(chat_input), 127u);
    EXPECT_EQ(std::string(chat_input).substr(124), "/vo");
}

TEST_F(ChatLine, OpeningKeyCharacterIsSkipped) {
    hud_chat_close();
    hud_chat_open_mode(1, "/");
    hud_chat_append('/'); // the key's own character, in the same poll
    hud_chat_append('h');
    EXPECT_STREQ(chat_input, "/h");
}

TEST(HudVolume, StaysWithinZeroAndTen) {
    settings.volume = 9;
    hud_volume_change(1);
    hud_volume_change(1);
    EXPECT_EQ(settings.volume, 10);
    EXPECT_STREQ(chat[1][1].text, "Volume: 10");
    for (int i = 0; i < 12; i++) {
        hud_volume_change(-1);
    }
    EXPECT_EQ(settings.volume, 0);
    EXPECT_STREQ(chat[1][1].text, "Volume: 0");
}

// Each change of the count is announced once; the count is the seconds left
// rounded up, so a five-second wait announces 5, 4, 3, 2, 1.
TEST(RespawnCountdown, AnnouncesEachSecondOnce) {
    respawn_countdown = {100.0f, 5, 255};
    std::vector<int> announced;
    std::vector<std::string> beeps;
    for (float t = 100.0f; t < 106.0f; t += 0.05f) {
        int count = 0;
        if (respawn_countdown_tick(t, &count)) {
            announced.push_back(count);
            beeps.push_back(respawn_beep(count) ? respawn_beep(count) : "-");
        }
    }
    EXPECT_EQ(announced, (std::vector<int>{5, 4, 3, 2, 1}));
    EXPECT_EQ(beeps, (std::vector<std::string>{"-", "-", "wav/beep2.wav", "wav/beep2.wav", "wav/beep1.wav"}));
    EXPECT_EQ(respawn_countdown_left(105.5f), 0);
}

} // namespace

// Riding in a followed player's eyes, the crosshair names who he looks at,
// not his own head, which the ray starts in.
TEST(HudTarget, TheRayLeavesOutThePlayerWhoseEyesTheCameraUses) {
    settings_defaults(settings);
    chunk_init_tables();
    map_init_tables();
    lifetimes_reset();
    auto place = [](int id, glm::vec3 eye) {
        Player& p = players[id];
        p = {};
        p.connected = p.alive = 1;
        p.team = TEAM_1;
        p.eye = p.pos = eye;
        p.orientation = p.orientation_smooth = glm::vec3(1, 0, 0);
    };
    local_player_id = 2;
    players[2].team = TEAM_SPECTATOR;
    place(5, glm::vec3(100.5f, 20.0f, 100.5f));
    place(6, glm::vec3(106.5f, 20.0f, 100.5f)); // five blocks ahead of him
    camera.mode = CAMERA_FOLLOW;
    camera.follow_id = 5;
    camera.follow_first_person = true;
    camera.pos = player_view_point(players[5]);
    camera.look = glm::vec3(1, 0, 0);
    camera.yaw = 0.0f; // the spectator's own direction (+z) is not the view
    camera.pitch = 1.5707964f;
    RayHit hit;
    hud_crosshair_ray(&hit, 1.0f);
    ASSERT_EQ(hit.kind, RAY_HIT_PLAYER);
    EXPECT_EQ(hit.player_id, 6);
    EXPECT_EQ(hit.part, PART_HEAD);
}

// The statistics' texts are the last whole second's, not the one being counted.
TEST(HudNetstats, TheTextsShowTheLastWholeSecond) {
    network_stats[0] = {11, 22, 33};
    network_stats[1] = {1200, 3400, 56};
    char lines[3][32];
    hud_netstats_lines(lines);
    EXPECT_STREQ(lines[0], "out: 1200 b/s");
    EXPECT_STREQ(lines[1], "in: 3400 b/s");
    EXPECT_STREQ(lines[2], "ping: 56");
    network_stats[0] = network_stats[1] = {};
}

// The channel and the typed line sit above the chat's base, the label over
// the typed line, and the log moves up over both while typing.
TEST(HudChatLayout, ThePromptIsAboveTheBaseAndTheLogAboveThePrompt) {
    const float height = 600.0f, u = 1.0f, text = 11.0f, step = 10.0f;
    HudChatLayout closed = hud_chat_layout(height, u, false);
    EXPECT_FLOAT_EQ(closed.base, 90.0f);
    EXPECT_FLOAT_EQ(closed.log_bottom, 90.0f) << "the newest line at 0.15 of the height";
    HudChatLayout open = hud_chat_layout(height, u, true);
    EXPECT_FLOAT_EQ(open.label_bottom, 110.0f);
    EXPECT_FLOAT_EQ(open.input_bottom, 100.0f);
    EXPECT_GE(open.log_bottom, open.label_bottom + step) << "the log does not cover the prompt";
    EXPECT_LT(open.log_bottom, open.label_bottom + text + step) << "but follows right above it";
    HudChatLayout big = hud_chat_layout(1200.0f, 2.0f, true);
    EXPECT_FLOAT_EQ(big.label_bottom, 180.0f + 40.0f) << "units scale with the height";
}

// The marker answers the local player's own hits only, tells the head from
// the body, lasts its time and is forgotten by a new connection.
TEST(HitMarker, MarksOwnHitsOnlyAndTellsTheHead) {
    lifetimes_reset();
    local_player_id = 3;
    struct Case {
        int shooter;
        int part;
        HitMarkerKind shown;
    } cases[] = {
        {3, PART_HEAD, HIT_MARKER_HEAD}, {3, PART_TORSO, HIT_MARKER_BODY}, {3, PART_LEGS, HIT_MARKER_BODY},
        {3, HIT_MELEE, HIT_MARKER_BODY}, {7, PART_HEAD, HIT_MARKER_NONE},  {7, PART_TORSO, HIT_MARKER_NONE},
    };
    float now = 100.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "shooter " << c.shooter << " part " << c.part);
        now += 10.0f; // the last case's marker has gone
        hit_marker_note(c.shooter, c.part, now);
        EXPECT_EQ(hit_marker_at(now), c.shown);
        EXPECT_EQ(hit_marker_at(now + HIT_MARKER_SECONDS * 0.9f), c.shown);
        EXPECT_EQ(hit_marker_at(now + HIT_MARKER_SECONDS), HIT_MARKER_NONE);
    }
    // A remote player's hit does not replace the local one's marker.
    hit_marker_note(3, PART_HEAD, now);
    hit_marker_note(7, PART_TORSO, now + 0.01f);
    EXPECT_EQ(hit_marker_at(now + 0.02f), HIT_MARKER_HEAD);
    lifetimes_fresh();
    EXPECT_EQ(hit_marker_at(now + 0.02f), HIT_MARKER_NONE);
}
