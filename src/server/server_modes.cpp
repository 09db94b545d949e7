// Capture the intel and territory control on the local server (see
// server_modes.h).
#include "server_modes.h"

#include "server_broadcast.h"
#include "server_link.h"
#include "shared/log.h"

#include <cmath>
#include <cstring>

namespace {

// Wire z just above the topmost solid cell of a column.
float ground_z(const Server* server, int x, int y) {
    // Wire z grows downwards, so the first solid cell found from 0 is the top one. A column whose
    // top cell is at 62 gives 61; a column with no solid cell gives 62.
    for (int z = 0; z < SERVER_MAP_Z; z++) {
        if (server_map_is_solid(&server->map, x, y, z)) {
            return z - 1.0f;
        }
    }
    return SERVER_MAP_Z - 2.0f;
}

// Keeps x and y exact and takes only the height from the column they fall in, so the map must be
// loaded before this is called.
void on_ground(const Server* server, float x, float y, float out[3]) {
    out[0] = x;
    out[1] = y;
    out[2] = ground_z(server, static_cast<int>(x), static_cast<int>(y));
}

float horizontal(const float a[3], const float b[3]) {
    float dx = a[0] - b[0], dy = a[1] - b[1];
    return std::sqrt(dx * dx + dy * dy);
}

// Near enough to touch an object lying on the ground: horizontally within
// reach and not more than a body's height above or below it.
bool touches(const float player[3], const float object[3], float reach) {
    return horizontal(player, object) <= reach && std::fabs(player[2] - object[2]) <= 4.0f;
}

// The ticks use p.team as an index into two-element arrays, so the team test also keeps players
// without a playing team out of those accesses.
bool alive_on_team(const ServerPlayer& p) {
    return p.stage == STAGE_IN_GAME && p.fight.alive && (p.team == TEAM_1 || p.team == TEAM_2);
}

// The object id is the territory's index in territory control and CTF_TEAM_1_INTEL plus the team
// for an intel.
void send_object(Server* server, uint8_t object, uint8_t team, const float pos[3]) {
    PacketObjectPosition m{object, team, pos[0], pos[1], pos[2]};
    server_broadcast(server, -1, PACKET_OBJECT_POSITION, &m, sizeof m);
}

// Frees the intel but does not touch the carrier's own carrying field, which the caller has to
// clear. The position is a byte copy of the home spot, and ctf_tick relies on that to tell whether
// the intel lies at home.
void intel_home(Server* server, int t) {
    ServerModes& m = server->modes;
    m.carrier[t] = -1;
    memcpy(m.intel_pos[t], m.intel_home[t], sizeof m.intel_pos[t]);
    send_object(server, static_cast<uint8_t>(CTF_TEAM_1_INTEL + t), static_cast<uint8_t>(t), m.intel_pos[t]);
}

// The round is won: the round_won hook (the rotation) announces it and
// starts the next map after the intermission, which places the objects
// anew. A server without the hook (one a test assembles) starts the next
// round on the spot.
void round_over(Server* server, int team) {
    log_info("round over: team %d wins", team);
    server_message_log(server, "round_over");
    if (server->hooks.round_won != nullptr) {
        // Set before the hook runs, so the hook already sees the intermission. The scores and
        // objects stay as they are on this path.
        server->modes.intermission = true;
        server->hooks.round_won(server, team);
        return;
    }
    ServerModes& m = server->modes;
    // Resets the scores and the territories only. In capture the intel, the captured intel was
    // already sent home by ctf_tick before it called this.
    m.score[0] = m.score[1] = 0;
    for (int i = 0; i < m.territory_count; i++) {
        m.territories[i].team = m.initial_team[i];
        // 255 stands for no capturing team.
        m.territories[i].capturer = 255;
        m.territories[i].progress = 0;
        send_object(server, static_cast<uint8_t>(i), m.initial_team[i], m.territories[i].pos);
    }
}

// Players are handled in slot order, so when two reach an intel in the same tick the lower slot
// gets it. Taking is tested before capturing, and a capture does not depend on where the own intel
// is.
void ctf_tick(Server* server, double, float) {
    ServerModes& m = server->modes;
    for (int i = 0; i < SERVER_PLAYER_SLOTS; i++) {
        ServerPlayer& p = server->players[i];
        if (!alive_on_team(p)) {
            continue;
        }
        // The exclusive or swaps the two teams: 0 gives 1 and 1 gives 0.
        int own = p.team, other = p.team ^ 1;
        // Take the other team's intel lying on the ground.
        if (m.carrier[other] < 0 && touches(p.position, m.intel_pos[other], SERVER_INTEL_REACH)) {
            m.carrier[other] = i;
            // One more than the team number, so that 0 can mean nothing carried: the intel of team
            // 1 is stored as 2. It must change together with the carrier entry, as ctf_drop and
            // the capture below do.
            p.fight.carrying = static_cast<uint8_t>(1 + other);
            PacketIntelTaken taken{static_cast<uint8_t>(i)};
            server_broadcast(server, -1, PACKET_INTEL_TAKEN, &taken, sizeof taken);
            log_info("player %d (%s) took the intel of team %d", i, p.name, other);
            server_message_log(server, "intel_taken player=%d team=%d", i, other);
        }
        // Return the own intel where it was dropped.
        if (m.carrier[own] < 0 && memcmp(m.intel_pos[own], m.intel_home[own], sizeof m.intel_pos[own]) != 0 &&
            touches(p.position, m.intel_pos[own], SERVER_INTEL_REACH)) {
            // Reached only when the intel is away from its home spot; without that comparison a
            // player standing at home would send it home again, with a broadcast and a log line,
            // on each tick.
            intel_home(server, own);
            log_info("player %d (%s) returned the intel of team %d", i, p.name, own);
        }
        // Capture: the enemy intel carried to the own base.
        if (m.carrier[other] == i && touches(p.position, m.base[own], SERVER_INTEL_REACH)) {
            m.score[own]++;
            p.kills += 10;
            // Cleared here because intel_home() below resets only the carrier entry.
            p.fight.carrying = 0;
            // Tested after the score went up: with a limit of 3, the capture that turns 2 into 3
            // wins.
            bool winning = m.score[own] >= server->options.capture_limit;
            PacketIntelCaptured captured{static_cast<uint8_t>(i), static_cast<uint8_t>(winning)};
            server_broadcast(server, -1, PACKET_INTEL_CAPTURED, &captured, sizeof captured);
            intel_home(server, other);
            log_info("player %d (%s) captured: team %d has %u of %d%s", i, p.name, own, m.score[own],
                     server->options.capture_limit, winning ? ", and wins" : "");
            server_message_log(server, "intel_captured player=%d team=%d score=%u winning=%d", i, own,
                               m.score[own], winning);
            if (winning) {
                // Comes after the messages and log lines that name the score, because round_over()
                // may set it back to zero.
                round_over(server, own);
            }
        }
    }
}

void tc_tick(Server* server, double now, float dt) {
    ServerModes& m = server->modes;
    // One timer serves all territories, so their progress messages go out in the same tick, at
    // most twice a second.
    bool send_progress = now - m.last_progress_sent >= 0.5;
    if (send_progress) {
        m.last_progress_sent = now;
    }
    for (int t = 0; t < m.territory_count; t++) {
        ServerTerritory& ter = m.territories[t];
        int count[2] = {0, 0};
        for (const ServerPlayer& p : server->players) {
            if (alive_on_team(p) && touches(p.position, ter.pos, SERVER_TERRITORY_REACH)) {
                count[p.team]++;
            }
        }
        // Only one team present moves the bar; both or none hold it.
        int team = count[0] > 0 && count[1] == 0 ? 0 : (count[1] > 0 && count[0] == 0 ? 1 : -1);
        // With 2 against 0 players the first team moves the bar; with 1 against 1, or nobody
        // there, team is -1 and the progress stays where it was.
        if (team < 0 || team == ter.team) {
            if (ter.progress > 0 && team == ter.team) {
                // The owners undo progress at the speed of one player, however many stand there.
                // The capturer is kept, so attackers who come back go on from what is left.
                ter.progress = std::max(0.0f, ter.progress - dt / SERVER_CAPTURE_SECONDS);
            }
            ter.rate = 0;
            continue;
        }
        // Progress belongs to one team, so another capturer starts from zero. This also covers the
        // first attack, when the capturer is still 255.
        if (ter.capturer != team) {
            ter.capturer = static_cast<uint8_t>(team);
            ter.progress = 0;
        }
        // Capped because the field is a signed byte; the progress below still uses the full count.
        ter.rate = static_cast<int8_t>(std::min(count[team], 127));
        // The speed grows with the number of players: two of them fill the bar in half of
        // SERVER_CAPTURE_SECONDS.
        ter.progress += dt * count[team] / SERVER_CAPTURE_SECONDS;
        if (ter.progress >= 1.0f) {
            // The owner has to change before the count below, so that the new territory is
            // included: a team holding 7 of 8 wins with this one.
            ter.team = static_cast<uint8_t>(team);
            ter.capturer = 255;
            ter.progress = 0;
            bool winning =
                server_modes_team_territories(server, static_cast<uint8_t>(team)) == m.territory_count;
            PacketTerritoryCaptured captured{static_cast<uint8_t>(t), static_cast<uint8_t>(winning),
                                             static_cast<uint8_t>(team)};
            server_broadcast(server, -1, PACKET_TERRITORY_CAPTURED, &captured, sizeof captured);
            log_info("team %d captured territory %d%s", team, t, winning ? " and wins" : "");
            server_message_log(server, "territory_captured territory=%d team=%d winning=%d", t, team,
                               winning);
            if (winning) {
                // Turns the team value into the 0 or 1 that round_over() and the round_won hook
                // expect.
                round_over(server, team == TEAM_1 ? 0 : 1);
            }
            // The capture message has already told the outcome, so no progress message follows for
            // this territory.
            continue;
        }
        if (send_progress) {
            PacketCaptureProgress progress{static_cast<uint8_t>(t), static_cast<uint8_t>(team), ter.rate,
                                           ter.progress};
            // Unlike the capture itself, progress goes only to the living players within reach of
            // the territory.
            for (int i = 0; i < SERVER_PLAYER_SLOTS; i++) {
                const ServerPlayer& p = server->players[i];
                if (alive_on_team(p) && touches(p.position, ter.pos, SERVER_TERRITORY_REACH)) {
                    server_send(server, i, PACKET_CAPTURE_PROGRESS, &progress, sizeof progress);
                }
            }
        }
    }
}

void ctf_init(Server* server) {
    ServerModes& m = server->modes;
    // Zero is a valid player slot, so the cleared state alone would mean that player 0 carries
    // both intels.
    m.carrier[0] = m.carrier[1] = -1;
    // All spots lie on the middle row, y 256, mirrored about x 256: the intels at 64 and 448, the
    // bases 32 blocks farther out at 32 and 480. Only the height depends on the map.
    on_ground(server, 64, 256, m.intel_home[0]);
    on_ground(server, 448, 256, m.intel_home[1]);
    on_ground(server, 32, 256, m.base[0]);
    on_ground(server, 480, 256, m.base[1]);
    memcpy(m.intel_pos, m.intel_home, sizeof m.intel_pos);
}

void tc_init(Server* server) {
    ServerModes& m = server->modes;
    m.territory_count = 8;
    for (int i = 0; i < m.territory_count; i++) {
        ServerTerritory& t = m.territories[i];
        // Eight centres 64 blocks apart, from x 32 to x 480. Index 3 at 224 is the last of the
        // first team, index 4 at 288 the first of the second.
        on_ground(server, 32.0f + 64.0f * i, 256, t.pos);
        t.team = i < 4 ? TEAM_1 : TEAM_2;
        t.capturer = 255;
        // Kept so that round_over() can give each territory back to its first owner.
        m.initial_team[i] = t.team;
    }
}

void ctf_fill_state(const Server* server, PacketStateDataFull* state) {
    const ServerModes& m = server->modes;
    PacketCtfState& ctf = state->ctf;
    ctf.team_1_score = m.score[0];
    ctf.team_2_score = m.score[1];
    ctf.capture_limit = static_cast<uint8_t>(server->options.capture_limit);
    // One bit for each intel being carried, bit 0 for the first team's: both carried gives 3. A
    // client needs it to know whether an intel field holds a carrier or a position.
    ctf.intels = static_cast<uint8_t>((m.carrier[0] >= 0 ? 1 : 0) | (m.carrier[1] >= 0 ? 2 : 0));
    // The record is packed: its floats are written through memcpy, never a
    // float*. A carried intel's field holds the carrier in its first byte
    // over the home spot on today's ground.
    PacketCtfIntel* intel[2] = {&ctf.team_1_intel, &ctf.team_2_intel};
    // The same x values as in ctf_init; the two must change together.
    const float home_x[2] = {64, 448};
    for (int t = 0; t < 2; t++) {
        if (m.carrier[t] >= 0) {
            const float home[3] = {home_x[t], 256, ground_z(server, static_cast<int>(home_x[t]), 256)};
            memcpy(intel[t]->position, home, sizeof home);
            // Written after the position, since it shares its first byte and the copy would
            // overwrite it.
            intel[t]->carrier = static_cast<uint8_t>(m.carrier[t]);
        } else {
            memcpy(intel[t]->position, m.intel_pos[t], sizeof m.intel_pos[t]);
        }
    }
    memcpy(ctf.team_1_base, m.base[0], sizeof m.base[0]);
    memcpy(ctf.team_2_base, m.base[1], sizeof m.base[1]);
}

// Sends the owners and places only; a capture in progress is not part of the state.
void tc_fill_state(const Server* server, PacketStateDataFull* state) {
    const ServerModes& m = server->modes;
    state->tc.territory_count = static_cast<uint8_t>(m.territory_count);
    for (int i = 0; i < m.territory_count; i++) {
        PacketTcTerritory& t = state->tc.territories[i];
        t.x = m.territories[i].pos[0];
        t.y = m.territories[i].pos[1];
        t.z = m.territories[i].pos[2];
        t.team = m.territories[i].team;
    }
}

// Uses the player's last position, so it must run before that position is reset. For a player who
// carries nothing it only clears a field that is already 0, and nothing is broadcast.
void ctf_drop(Server* server, int id) {
    ServerModes& m = server->modes;
    ServerPlayer& p = server->players[id];
    p.fight.carrying = 0;
    for (int t = 0; t < 2; t++) {
        if (m.carrier[t] != id) {
            continue;
        }
        m.carrier[t] = -1;
        // The intel lands on top of the column under the player, not at his own height, so one
        // dropped in mid-air can still be reached.
        on_ground(server, p.position[0], p.position[1], m.intel_pos[t]);
        int x = static_cast<int>(p.position[0]), y = static_cast<int>(p.position[1]);
        if (x < 0 || x >= SERVER_MAP_X || y < 0 || y >= SERVER_MAP_Y) {
            memcpy(m.intel_pos[t], m.intel_home[t], sizeof m.intel_pos[t]); // fell off the map: home again
        }
        // Built after the off-map fallback, so the clients hear the final spot.
        PacketIntelDropped dropped{static_cast<uint8_t>(id), m.intel_pos[t][0], m.intel_pos[t][1],
                                   m.intel_pos[t][2]};
        server_broadcast(server, -1, PACKET_INTEL_DROPPED, &dropped, sizeof dropped);
        log_info("player %d (%s) dropped the intel of team %d", id, p.name, t);
    }
}

void tc_drop(Server* server, int id) {
    server->players[id].fight.carrying = 0; // nothing is carried in territory control
}

// The index guard of alive_on_team() without its test for being alive and in the game, for the two
// base checks below.
bool on_a_team(const ServerPlayer& p) {
    return p.team == TEAM_1 || p.team == TEAM_2;
}

bool ctf_at_base(const Server* server, int id) {
    const ServerPlayer& p = server->players[id];
    // The team test has to come first, because the team then serves as the index of the base.
    return on_a_team(p) && touches(p.position, server->modes.base[p.team], SERVER_INTEL_REACH);
}

bool tc_at_base(const Server* server, int id) {
    const ServerModes& m = server->modes;
    const ServerPlayer& p = server->players[id];
    if (!on_a_team(p)) {
        return false;
    }
    for (int i = 0; i < m.territory_count; i++) {
        // Each territory the team holds counts as a base, but the player must be within the
        // intel's reach, not the wider or narrower one used for capturing.
        if (m.territories[i].team == p.team &&
            touches(p.position, m.territories[i].pos, SERVER_INTEL_REACH)) {
            return true;
        }
    }
    return false;
}

// The enemy intel, or the own base while carrying it; a team mate carrying
// it leaves the walk as it is.
bool ctf_bot_goal(const Server* server, int id, float goal[2]) {
    const ServerModes& m = server->modes;
    const ServerPlayer& p = server->players[id];
    // There is no team check here: the caller must pass a player whose team is 0 or 1, as it
    // indexes the arrays below. When the result is false, goal is left unchanged.
    int other = p.team ^ 1;
    if (m.carrier[other] >= 0 && m.carrier[other] != id) {
        return false;
    }
    const float* to = m.carrier[other] == id ? m.base[p.team] : m.intel_pos[other];
    goal[0] = to[0];
    goal[1] = to[1];
    return true;
}

// The nearest territory the team does not hold.
bool tc_bot_goal(const Server* server, int id, float goal[2]) {
    const ServerModes& m = server->modes;
    const ServerPlayer& p = server->players[id];
    // Larger than any squared distance on the map, which is at most 512 * 512 * 2 = 524288.
    float best = 1e9f;
    bool found = false;
    for (int i = 0; i < m.territory_count; i++) {
        if (m.territories[i].team == p.team) {
            continue;
        }
        float dx = m.territories[i].pos[0] - p.position[0], dy = m.territories[i].pos[1] - p.position[1];
        // The squared distance orders the territories just as well, so no root is taken. On a tie
        // the lower index stays, because the comparison is strict.
        float d = dx * dx + dy * dy;
        if (d < best) {
            best = d;
            goal[0] = m.territories[i].pos[0];
            goal[1] = m.territories[i].pos[1];
            found = true;
        }
    }
    // False when the team already holds every territory; goal is then untouched.
    return found;
}

// By GameMode value.
constexpr ServerModeHooks MODES[2] = {
    {ctf_init, ctf_tick, ctf_drop, ctf_at_base, ctf_fill_state, ctf_bot_goal},
    {tc_init, tc_tick, tc_drop, tc_at_base, tc_fill_state, tc_bot_goal},
};

} // namespace

// The reference points into a constant table, so it stays valid for the whole run of the program.
const ServerModeHooks& server_mode(const Server* server) {
    // The options accept the two modes only; anything but the first plays
    // the second.
    return MODES[server->options.mode == GAME_MODE_CTF ? 0 : 1];
}

void server_modes_init(Server* server) {
    // Clears the scores and the intermission flag as well. The map must be loaded by now, since
    // both modes take the height of their objects from it.
    server->modes = {};
    // Both modes are set up whichever one is played, so functions that read the territories or the
    // intels directly find valid state in either.
    for (const ServerModeHooks& mode : MODES) {
        mode.init(server);
    }
}

int server_modes_team_territories(const Server* server, uint8_t team) {
    int n = 0;
    for (int i = 0; i < server->modes.territory_count; i++) {
        // The comparison adds 1 for a match and 0 otherwise.
        n += server->modes.territories[i].team == team;
    }
    return n;
}
