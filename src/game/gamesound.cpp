// Sound hooks of debris and the message handlers, and where bound players are.
#include "game/gamesound.h"

#include "audio/sound.h"
#include "core/modules.h"
#include "game/gamestate.h"
#include "game/player.h"
#include "map/debris.h"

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

// Received messages: a null position plays without one.
void play_message_sound(const char* file, const glm::vec3* position) {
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

void play_debris_sound(const char* file, const float position[3]) {
    if (!sound_enabled) {
        return;
    }
    sound_play_at(false, sound_find(file), -1, position[0], position[1], position[2]);
}

} // namespace

void gamesound_install() {
    sound_player_state = player_state;
    game_hooks.play_sound = play_message_sound;
    debris_hooks.play_sound = play_debris_sound;
}

const Module gamesound_module = {.name = "gamesound", .order = ORDER_SERVICES, .init = gamesound_install};
