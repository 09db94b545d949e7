// Spawns, loadout changes, the game state and applied block edits (see
// server_game.h).
#include "server_game.h"

#include "server_broadcast.h"
#include "server_combat.h"
#include "server_link.h"
#include "server_modes.h"

#include "shared/log.h"
#include "shared/text.h"

#include <cstring>

namespace {

// Spawn points: the first team in the west, the second in the east, on the
// ground of the column.
void spawn_position(const Server* server, int id, uint8_t team, float out[3]) {
    // The slot number spreads a team over 48 columns: slot 7 of the first team gets 80 + 49 % 48 =
    // 81. The same slot gives the same column at each spawn.
    int x = team == TEAM_1 ? 80 + (id * 7) % 48 : (team == TEAM_2 ? 384 + (id * 7) % 48 : 256);
    int y = 232 + (id * 13) % 48;
    int top = SERVER_MAP_Z - 1;
    for (int z = 0; z < SERVER_MAP_Z; z++) {
        // z grows downwards, so the first solid block met from z = 0 is the top of the column. A
        // column without a solid block keeps the lowest layer as its ground.
        if (server_map_is_solid(&server->map, x, y, z)) {
            top = z;
            break;
        }
    }
    out[0] = x + 0.5f;
    out[1] = y + 0.5f;
    // Subtracting lifts the player above the ground: a top block at z = 60 puts him at 57.6.
    // Spectators start at the upper edge of the map whatever lies below.
    out[2] = team == TEAM_SPECTATOR ? 0.0f : top - 2.4f;
}

} // namespace

void server_spawn_player(Server* server, int id) {
    ServerPlayer* p = &server->players[id];
    // The waiting loadout has to be taken over first, because the team decides the spawn position,
    // the view direction and what the packet announces.
    if (p->loadout_pending) {
        p->team = p->next_team;
        p->weapon = p->next_weapon;
        p->loadout_pending = false;
    }
    p->spawns++;
    spawn_position(server, id, p->team, p->position);
    p->orientation[0] = p->team == TEAM_1 ? 1.0f : -1.0f;
    p->orientation[1] = p->orientation[2] = 0;
    // Zero means that no respawn is awaited; server_change_loadout tells a living player from a
    // waiting one by it.
    p->respawn_at = 0;
    server_fighter_spawn(server, id);
    PacketSpawnPlayer spawn{};
    spawn.head.player_id = static_cast<uint8_t>(id);
    spawn.head.weapon = p->weapon;
    spawn.head.team = p->team;
    spawn.head.x = p->position[0];
    spawn.head.y = p->position[1];
    spawn.head.z = p->position[2];
    text_copy(spawn.name, sizeof spawn.name, p->name);
    uint8_t buffer[64];
    size_t length = packet_spawn_player_encode(spawn, buffer);
    server_broadcast(server, -1, PACKET_SPAWN_PLAYER, buffer, length);
}

void server_change_loadout(Server* server, int id, uint8_t team, uint8_t weapon) {
    ServerPlayer* p = &server->players[id];
    // Asking again for the present team and weapon cancels an earlier change that was still
    // waiting.
    p->loadout_pending = team != p->team || weapon != p->weapon; // else back to what he has
    p->next_team = team;
    p->next_weapon = weapon;
    if (!p->loadout_pending) {
        return;
    }
    bool spectating = p->team == TEAM_SPECTATOR;
    // A spectator is involved and no respawn is awaited, so the change is made now. Someone
    // already waiting falls through instead, and his coming spawn picks up the pending loadout.
    if ((spectating || team == TEAM_SPECTATOR) && p->respawn_at == 0) {
        if (!spectating) {
            // The mode's drop runs before the spawn, while the slot still holds the old team and
            // the position where he left the fight.
            server_mode(server).drop(server, id);
        }
        server_spawn_player(server, id);
        return;
    }
    // A player waiting for his respawn gets no line, since the change reaches him with that spawn.
    if (p->respawn_at == 0) {
        server_send_line(server, id, static_cast<uint8_t>(id),
                         team != p->team ? "Your team is changed at your next spawn"
                                         : "Your weapon is changed at your next spawn");
    }
}

void server_fill_state(const Server* server, int id, PacketStateDataFull* state) {
    const ServerOptions& o = server->options;
    // Clearing comes first: the name copies below write no terminator, so a name shorter than ten
    // characters relies on these zeros. A six-letter name leaves four of them.
    memset(state, 0, sizeof *state);
    state->head.player_id = static_cast<uint8_t>(id);
    state->head.fog_red = o.fog[0];
    state->head.fog_green = o.fog[1];
    state->head.fog_blue = o.fog[2];
    state->head.team_1_red = o.team_colors[0][0];
    state->head.team_1_green = o.team_colors[0][1];
    state->head.team_1_blue = o.team_colors[0][2];
    state->head.team_2_red = o.team_colors[1][0];
    state->head.team_2_green = o.team_colors[1][1];
    state->head.team_2_blue = o.team_colors[1][2];
    // Ten characters fill the field without a terminator.
    memcpy(state->head.team_1_name, o.team_names[0], strnlen(o.team_names[0], 10));
    memcpy(state->head.team_2_name, o.team_names[1], strnlen(o.team_names[1], 10));
    state->head.gamemode = o.mode;
    // The mode adds its objects last, onto a state that is already cleared and has its head filled
    // in.
    server_mode(server).fill_state(server, state);
}

// edit.player_id picks the colour by indexing the player slots directly, so callers must pass a
// valid slot. It is separate from `reporter`, which only decides how a refusal is logged.
bool server_apply_block_edit(Server* server, const PacketBlockEdit& edit, const char* source, int reporter) {
    ServerEditResult result = server_map_block_edit(&server->map, edit.action, edit.x, edit.y, edit.z,
                                                    server->players[edit.player_id].color);
    if (result != SERVER_EDIT_OK) {
        if (reporter < 0) {
            log_warn("block edit by %s refused (%s): action %u at (%d, %d, %d)", source,
                     server_edit_result_text(result), edit.action, edit.x, edit.y, edit.z);
        } else {
            // Adding the result to the base gives each reason for a refusal its own warning
            // number, so one kind of refusal does not use up the warning of another.
            server_player_warn(server, reporter, SERVER_WARN_EDIT + result,
                               "block edit by %s refused (%s): action %u at (%d, %d, %d)", source,
                               server_edit_result_text(result), edit.action, edit.x, edit.y, edit.z);
        }
        server_message_log(server, "refused block_edit player=%u action=%u x=%d y=%d z=%d why=\"%s\"",
                           edit.player_id, edit.action, edit.x, edit.y, edit.z,
                           server_edit_result_text(result));
        return false;
    }
    // Clients hear of the edit only after the server's map has taken it, which keeps their maps in
    // step with this one.
    server_broadcast(server, -1, PACKET_BLOCK_EDIT, &edit, sizeof edit);
    return true;
}

// The map judges the line as a whole and one packet relays it; line.player_id must be a valid
// slot, as for a single edit.
bool server_apply_block_line(Server* server, const PacketBlockLine& line, const char* source, int reporter) {
    const int32_t start[3] = {line.sx, line.sy, line.sz};
    const int32_t end[3] = {line.ex, line.ey, line.ez};
    ServerEditResult result =
        server_map_block_line(&server->map, start, end, server->players[line.player_id].color);
    if (result != SERVER_EDIT_OK) {
        if (reporter < 0) {
            log_warn("block line by %s refused (%s): (%d, %d, %d) to (%d, %d, %d)", source,
                     server_edit_result_text(result), line.sx, line.sy, line.sz, line.ex, line.ey, line.ez);
        } else {
            server_player_warn(server, reporter, SERVER_WARN_LINE + result,
                               "block line by %s refused (%s): (%d, %d, %d) to (%d, %d, %d)", source,
                               server_edit_result_text(result), line.sx, line.sy, line.sz, line.ex, line.ey,
                               line.ez);
        }
        server_message_log(server, "refused block_line player=%u why=\"%s\"", line.player_id,
                           server_edit_result_text(result));
        return false;
    }
    server_broadcast(server, -1, PACKET_BLOCK_LINE, &line, sizeof line);
    return true;
}
