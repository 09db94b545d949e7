// The sound hooks of debris, received messages, effects, player physics and
// the HUD, and where bound players are.
#include "app/soundlink.h"

#include "audio/sound.h"
#include "core/config.h"
#include "core/modules.h"
#include "game/gamestate.h"
#include "game/player.h"
#include "map/debris.h"
#include "ui/hudinput.h"

#include <cmath>

namespace {

// A player is there to follow while its record is connected.
bool player_state(int player_id, glm::vec3* position, glm::vec3* velocity) {
    if (player_id < 0 || player_id >= PLAYERS_MAX || !players[player_id].connected) {
        return false;
    }
    *position = players[player_id].pos;
    *velocity = players[player_id].velocity;
    return true;
}

// A null position plays without one.
void play_file(const char* file, const glm::vec3* position) {
    if (!sound_enabled) {
        return;
    }
    int id = sound_find(file);
    if (position) {
        sound_play_at(false, id, -1, position->x, position->y, position->z);
    } else {
        sound_play_local(id);
    }
}

void play_on_player(const char* file, int player_id, bool local) {
    if (!sound_enabled || player_id < 0 || player_id >= PLAYERS_MAX) {
        return;
    }
    const glm::vec3& at = players[player_id].pos;
    sound_play_at(local, sound_find(file), player_id, at.x, at.y, at.z);
}

void play_debris(const char* file, const float position[3]) {
    glm::vec3 at(position[0], position[1], position[2]);
    play_file(file, &at);
}

void apply_volume(float gain) {
    sound_set_volume(static_cast<int>(std::lround(gain * 10.0f)));
}

} // namespace

void soundlink_install() {
    sound_player_state = player_state;
    game_hooks.play_sound = play_file;
    game_hooks.play_sound_on_player = play_on_player;
    debris_hooks.play_sound = play_debris;
    hud_volume_hook = apply_volume;
}

const Module soundlink_module = {.name = "soundlink", .init = soundlink_install};
