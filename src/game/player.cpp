// The player records and their reset.
#include "game/player.h"

#include "protocol/packets.h"

Player players[PLAYERS_MAX];
uint8_t local_player_id = 0;

int local_health = 100;
int local_blocks = 50;
int local_grenades = 3;
int local_ammo = 0;
int local_ammo_reserved = 0;
int previous_tool = TOOL_GUN;
float local_eye_height = 0.0f;

// Touches only the table: local_player_id and the local counters keep their values.
void players_reset() {
    for (Player& p : players) {
        p.connected = 0;
        p.alive = 0;
        p.held_item = TOOL_GUN;
        p.block_color[0] = p.block_color[1] = p.block_color[2] = 111;
        p.score = 0;
        p.input_keys = 0;
        p.input_buttons = 0;
        p.jump_request = 0;
        p.airborne = 0;
        p.wade = 0;
        p.velocity = glm::vec3(0.0f);
    }
}

uint32_t player_block_color(const Player& player) {
    // The bytes are passed blue first, the reverse of their stored order.
    return packet_color_pack(player.block_color[2], player.block_color[1], player.block_color[0]);
}

int weapon_magazine_size(uint8_t weapon) {
    static constexpr int sizes[] = {10, 30, 6};
    // The code is checked before it indexes the table; being unsigned, it needs no lower bound.
    // Weapon 1 holds 30 rounds, with 120 in reserve below.
    return weapon < 3 ? sizes[weapon] : 0;
}

int weapon_reserve_size(uint8_t weapon) {
    static constexpr int sizes[] = {50, 120, 48};
    return weapon < 3 ? sizes[weapon] : 0;
}
