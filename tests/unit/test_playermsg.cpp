// Received player messages: what each does to the records and the camera, and
// the values from the server that are refused.
#include "game/gamestate.h"
#include "game/player.h"
#include "game/playermsg.h"
#include "game/weapon.h"
#include "lifetimes.h"
#include "net/network.h"
#include "render/camera.h"
#include "shared/protocol/packets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Messages are built as packet structs, turned into bytes and handed to the read_Packet functions,
// and the globals those functions write (players, camera, chat, the local gun and its counts) are
// then compared with the expected values. The fixture resets this shared state, makes id 7 the
// local player and holds the clock at 42, so a test first spawns whom it needs and then sends its
// messages. Expected positions use the game's axes: wire (x, y, z) becomes (x, 63 - z, y), so wire
// z grows downward and height grows upward.
class PlayerMessages : public ::testing::Test {
  protected:
    void SetUp() override {
        lifetimes_reset();
        local_player_id = 7;
        // A fixed clock lets a time stamped by a message be compared exactly, as primary_start is
        // in the buttons test.
        game_clock = [] { return 42.0f; };
    }
    // Sends a spawn through the encoder and the reader, so the test depends on both agreeing about
    // the bytes. The coordinates are wire ones: z = 40 gives a height of 63 - 40 = 23. Every
    // player spawned here carries the SMG, hence the 30 rounds expected afterwards.
    static void spawn(uint8_t id, uint8_t team, float x, float y, float z) {
        PacketSpawnPlayer m = {};
        m.head = {id, WEAPON_SMG, team, x, y, z};
        snprintf(m.name, sizeof m.name, "p%u", id);
        uint8_t buffer[64];
        size_t length = packet_spawn_player_encode(m, buffer);
        read_PacketSpawnPlayer(buffer, length);
    }
};

// Sends the form of the update in which each entry names its player by id. The reader gets only
// bytes and their length, so the length must be the size of all entries, not their number.
void send_updates(const std::vector<PacketPlayerUpdateAddressed>& entries) {
    read_PacketPlayerUpdates(reinterpret_cast<const uint8_t*>(entries.data()),
                             entries.size() * sizeof(PacketPlayerUpdateAddressed));
}

TEST_F(PlayerMessages, SpawnPutsTheLocalPlayerInFirstPersonOrSpectating) {
    struct Case {
        uint8_t team;
        int mode;
        float yaw;
    };
    const Case cases[] = {{TEAM_1, CAMERA_FIRST_PERSON, 1.57075f},
                          {TEAM_2, CAMERA_FIRST_PERSON, 4.7122498f},
                          {TEAM_SPECTATOR, CAMERA_SPECTATOR, 4.7122498f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.team));
        // Starts each team from the reset state; otherwise the camera and network_in_game set by
        // the case before could satisfy the checks of this one.
        SetUp();
        // Leftovers of an earlier life: the spawn must raise the 3 blocks to 50 and clear all
        // three weapon flags.
        local_blocks = 3;
        weapon_local.reloading = weapon_local.line_active = weapon_local.pin_pulled = true;
        spawn(7, c.team, 100.5f, 200.5f, 40.0f);
        const Player& p = players[7];
        EXPECT_TRUE(p.connected && p.alive);
        EXPECT_EQ(p.pos, glm::vec3(100.5f, 23.0f, 200.5f));
        EXPECT_EQ(p.held_item, TOOL_GUN);
        EXPECT_EQ(p.ammo, 30);
        EXPECT_EQ(camera.mode, c.mode);
        EXPECT_FLOAT_EQ(camera.yaw, c.yaw);
        EXPECT_FLOAT_EQ(camera.pitch, 1.57075f);
        EXPECT_TRUE(network_in_game);
        EXPECT_EQ(local_blocks, 50);
        EXPECT_EQ(local_ammo, 30);
        // Nothing in hand carries over from the life before.
        EXPECT_FALSE(weapon_local.reloading || weapon_local.line_active || weapon_local.pin_pulled);
        // A spectator has no body to look out of, so the free camera has to begin at the spawn
        // point.
        if (c.team == TEAM_SPECTATOR) {
            EXPECT_EQ(camera.pos, p.pos);
        }
    }
}

TEST_F(PlayerMessages, RemoteSpawnAnnouncesTheJoinAndLeavesTheCameraAlone) {
    weapon_local.reloading = true;
    spawn(3, TEAM_2, 400.5f, 256.5f, 50.0f);
    EXPECT_TRUE(weapon_local.reloading) << "another player's spawn leaves the local gun alone";
    EXPECT_TRUE(players[3].connected);
    EXPECT_EQ(players[3].orientation, glm::vec3(-1, 0, 0));
    EXPECT_EQ(camera.mode, CAMERA_OVERVIEW) << "as the map start left it";
    EXPECT_FALSE(network_in_game);
    EXPECT_NE(strstr(chat[0][1].text, "p3 joined the"), nullptr);
}

TEST_F(PlayerMessages, WorldUpdateMovesRemotePlayersOnlyBeyondSmallCorrections) {
    spawn(3, TEAM_1, 100.0f, 100.0f, 40.0f);
    spawn(7, TEAM_1, 50.0f, 50.0f, 40.0f); // local
    glm::vec3 local_pos = players[7].pos;
    struct Case {
        float dx;
        bool moves;
    };
    for (Case c : {Case{0.05f, false}, Case{0.2f, true}}) {
        SCOPED_TRACE(c.dx);
        // Read anew in each case, because the step counts from where the record stands now. The
        // 0.05 step is ignored, so the 0.2 step starts from x = 100 again.
        glm::vec3 before = players[3].pos;
        // 63 - before.y turns the height back into wire z (63 - 23 = 40), so x is the only
        // coordinate that differs for player 3. The second entry tries to move the local player to
        // a far place.
        send_updates(
            {{3, {before.x + c.dx, before.z, 63.0f - before.y}, {0, 1, 0}}, {7, {10, 10, 10}, {0, 1, 0}}});
        EXPECT_EQ(players[3].pos.x == before.x + c.dx, c.moves);
        // The facing is taken in both cases, even when the position is too close to the old one to
        // be changed.
        EXPECT_EQ(players[3].orientation, glm::vec3(0, 0, 1)); // wire (0, 1, 0)
        EXPECT_EQ(players[7].pos, local_pos);
    }
}

TEST_F(PlayerMessages, UnusableValuesFromTheServerAreDropped) {
    spawn(3, TEAM_1, 100.0f, 100.0f, 40.0f);
    spawn(7, TEAM_1, 50.0f, 50.0f, 40.0f);
    glm::vec3 remote = players[3].pos, local = players[7].pos;
    glm::vec3 facing = players[7].orientation;
    const float bad[][3] = {{NAN, 0, 0}, {INFINITY, 5, 5}, {1e9f, 5, 5}, {5, 5, -1e6f}};
    for (const auto& v : bad) {
        send_updates({{3, {v[0], v[1], v[2]}, {1, 0, 0}}});
        // The position here is good and one block from the record, so it would move the player if
        // taken. An unusable orientation therefore has to refuse the whole entry.
        send_updates({{3, {101, 100, 40}, {v[0], v[1], v[2]}}});
        PacketPosition pos = {v[0], v[1], v[2]};
        read_PacketPosition(reinterpret_cast<const uint8_t*>(&pos), sizeof pos);
        // Only the rows with NaN or infinity are sent as a local orientation; the large finite
        // rows are left out here.
        if (!std::isfinite(v[0]) || !std::isfinite(v[2])) {
            PacketOrientation o = {v[0], v[1], v[2]};
            read_PacketOrientation(reinterpret_cast<const uint8_t*>(&o), sizeof o);
        }
        PacketSpawnPlayerHead head = {9, 0, 0, v[0], v[1], v[2]};
        // The zero byte after the head is an empty, terminated name, which leaves the position as
        // the value to refuse.
        uint8_t buffer[sizeof head + 1] = {};
        memcpy(buffer, &head, sizeof head);
        read_PacketSpawnPlayer(buffer, sizeof buffer);
    }
    EXPECT_EQ(players[3].pos, remote);
    EXPECT_EQ(players[3].orientation, glm::vec3(1, 0, 0));
    EXPECT_EQ(players[7].pos, local);
    EXPECT_EQ(players[7].orientation, facing);
    EXPECT_FALSE(players[9].connected);
}

TEST_F(PlayerMessages, WorldUpdateWithMoreThan256EntriesReadsThe256Players) {
    // 300 entries of the indexed form: entry i is player i.
    std::vector<PacketPlayerUpdateEntry> entries(300);
    // Every record starts connected and alive at x = 0, at least one block from its entry, so each
    // update is large enough to count as a move.
    for (int i = 0; i < PLAYERS_MAX; i++) {
        Player& p = players[i];
        p.connected = p.alive = 1;
        p.pos = glm::vec3(0, 30, 0);
    }
    for (size_t i = 0; i < entries.size(); i++) {
        // Entry 255 carries x = 256, and entries 256 to 299 repeat x = 1 to 44. Wire z = 10
        // becomes height 53.
        entries[i] = {{float(i % 256) + 1.0f, 5, 10}, {1, 0, 0}};
    }
    read_PacketPlayerUpdates(reinterpret_cast<const uint8_t*>(entries.data()),
                             entries.size() * sizeof(PacketPlayerUpdateEntry));
    EXPECT_EQ(players[255].pos, glm::vec3(256, 53, 5));
    EXPECT_EQ(players[0].pos, glm::vec3(1, 53, 5));
    EXPECT_EQ(players[7].pos, glm::vec3(0, 30, 0)); // the local player is never moved
}

TEST_F(PlayerMessages, InputKeysOfTheLocalPlayerOnlyRequestAJump) {
    // Crouch differs from the keys sent, so an overwrite of the local player's own input would
    // show.
    players[7].input_keys = INPUT_CROUCH;
    PacketInputKeys keys = {7, INPUT_FORWARD | INPUT_JUMP};
    read_PacketInputKeys(reinterpret_cast<const uint8_t*>(&keys), sizeof keys);
    EXPECT_EQ(players[7].input_keys, INPUT_CROUCH);
    EXPECT_TRUE(players[7].jump_request);
    keys = {3, INPUT_FORWARD};
    read_PacketInputKeys(reinterpret_cast<const uint8_t*>(&keys), sizeof keys);
    EXPECT_EQ(players[3].input_keys, INPUT_FORWARD);
    EXPECT_FALSE(players[3].jump_request);
}

TEST_F(PlayerMessages, ButtonsToolColourAndInfo) {
    PacketWeaponButtons buttons = {3, 0xFF};
    // The high bit is set beforehand to show that the message replaces only the two low bits: 0x80
    // stays and 0xFF adds 0x03, giving 0x83.
    players[3].input_buttons = 0x80;
    read_PacketWeaponButtons(reinterpret_cast<const uint8_t*>(&buttons), sizeof buttons);
    EXPECT_EQ(players[3].input_buttons, 0x83);
    EXPECT_EQ(players[3].primary_start, 42.0f);

    PacketSetTool tool = {3, 9};
    players[3].held_item = TOOL_GUN;
    read_PacketSetTool(reinterpret_cast<const uint8_t*>(&tool), sizeof tool);
    EXPECT_EQ(players[3].held_item, TOOL_GUN); // no tool 9
    tool.tool = TOOL_SPADE;
    read_PacketSetTool(reinterpret_cast<const uint8_t*>(&tool), sizeof tool);
    EXPECT_EQ(players[3].held_item, TOOL_SPADE);

    // The three bytes arrive blue first and are stored red first, so wire (1, 2, 3) ends as 3 at
    // index 0 and 1 at index 2.
    PacketSetColor colour = {3, 1, 2, 3}; // blue, green, red
    read_PacketSetColor(reinterpret_cast<const uint8_t*>(&colour), sizeof colour);
    EXPECT_EQ(players[3].block_color[0], 3);
    EXPECT_EQ(players[3].block_color[2], 1);

    PacketPlayerInfo info = {};
    info.head = {4, TEAM_2, WEAPON_SHOTGUN, TOOL_BLOCK, 12, 30, 20, 10};
    // The name is exactly 16 characters, so it needs 17 bytes with its terminator and must come
    // back uncut.
    snprintf(info.name, sizeof info.name, "sixteen_chars_ok");
    uint8_t buffer[64];
    // The encoder runs while the arguments are evaluated, so the buffer is filled before the
    // reader starts.
    read_PacketPlayerInfo(buffer, packet_player_info_encode(info, buffer));
    const Player& p = players[4];
    EXPECT_TRUE(p.connected && p.alive);
    EXPECT_EQ(p.team, TEAM_2);
    EXPECT_EQ(p.score, 12);
    // The message carries no ammo count; the 6 rounds follow from the shotgun.
    EXPECT_EQ(p.ammo, 6);
    EXPECT_EQ(p.held_item, TOOL_BLOCK);
    EXPECT_STREQ(p.name, "sixteen_chars_ok");
}

} // namespace
