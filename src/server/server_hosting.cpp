// The hosted game's additions to the relay: bans, administration, flood
// limits, names and greeting, rounds and the map rotation.
#include "server_hosting.h"

#include "server_bots.h"
#include "server_broadcast.h"
#include "server_config.h"
#include "server_game.h"
#include "server_join.h"
#include "server_link.h"
#include "server_names.h"

#include "shared/log.h"
#include "shared/text.h"

#include <arpa/inet.h>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// Bans are kept in a file that a later run reads, so they are timed by the wall clock and not by
// the server's own game time.
int64_t wall_now() {
    return static_cast<int64_t>(time(nullptr));
}

// 0.0.0.0 for a player without a peer (one a test or fuzz target made).
uint32_t peer_address(const ENetPeer* peer) {
    // The result is in the machine's byte order, which address_text turns back for printing. Zero
    // doubles as "no address", and the ban command refuses it.
    return peer != nullptr ? ENET_NET_TO_HOST_32(peer->address.host) : 0;
}

void address_text(uint32_t address, char* out, size_t room) {
    in_addr a{htonl(address)};
    // An address that cannot be written out, for example because `out` is too short, shows as a
    // question mark, so the text is valid either way.
    if (inet_ntop(AF_INET, &a, out, static_cast<socklen_t>(room)) == nullptr) {
        text_copy(out, room, "?");
    }
}

// Callback for server_name_unique; `context` is the pair of server and slot built in
// server_hosting_name. The player's own slot is skipped, or his name would clash with itself.
// Names match by exact case, and only players in the game count.
bool name_taken(const char* name, void* context) {
    auto* pair = static_cast<std::pair<Server*, int>*>(context);
    for (int i = 0; i < SERVER_PLAYER_SLOTS; i++) {
        const ServerPlayer& p = pair->first->players[i];
        if (i != pair->second && p.stage == STAGE_IN_GAME && strcmp(p.name, name) == 0) {
            return true;
        }
    }
    return false;
}

// The range is checked before the slot is read, since the number comes straight from a typed
// command. Bots do not pass, so they cannot be kicked or banned; a client who is still joining can
// be.
bool valid_player(const Server* server, int id) {
    return id >= 0 && id < SERVER_PLAYER_SLOTS && server->players[id].stage != STAGE_FREE &&
           !server->bots[id].active;
}

// Disconnects a player with a reason he reads: the line first (the client
// shows it as the reason), then the code.
void remove_player(Server* server, int id, uint32_t code, const char* what, const char* reason) {
    char line[PACKET_CHAT_MAX + 1];
    // "Kicked" and "flooding" become "Kicked: flooding"; without a reason the colon is left out as
    // well. The precision limits cap both parts, so a long reason is cut.
    snprintf(line, sizeof line, "%.16s%s%.200s", what, reason[0] ? ": " : "", reason);
    server_send_line(server, id, PACKET_SERVER_SENDER, line);
    server_kick(server, id, code, line);
}

// Bots and clients still joining are listed too, since the number in front is the slot that the
// other commands take.
void list_players(Server* server, int asker) {
    int listed = 0;
    for (int i = 0; i < SERVER_PLAYER_SLOTS; i++) {
        const ServerPlayer& p = server->players[i];
        if (p.stage == STAGE_FREE) {
            continue;
        }
        char address[INET_ADDRSTRLEN] = "bot";
        if (p.peer != nullptr) {
            address_text(peer_address(p.peer), address, sizeof address);
        }
        const char* team = p.team == TEAM_1   ? server->options.team_names[0]
                           : p.team == TEAM_2 ? server->options.team_names[1]
                                              : "Spectator";
        server_hosting_tell(server, asker, "%d %s (%s, %s, %u kills)", i,
                            p.stage == STAGE_IN_GAME ? p.name : "joining", team, address, p.kills);
        listed++;
    }
    server_hosting_tell(server, asker, "%d player%s", listed, listed == 1 ? "" : "s");
}

// The right to run the command has been checked by server_hosting_command before this is called. A
// negative `asker` is the console, which has no slot and so must not be used as an index.
void run_command(Server* server, int asker, const AdminCommand& c) {
    ServerHosting& h = server->hosting;
    const char* by = asker < 0 ? "the console" : server->players[asker].name;
    switch (c.kind) {
    case ADMIN_KICK:
    case ADMIN_BAN: {
        if (!valid_player(server, c.id)) {
            server_hosting_tell(server, asker, "No player %d (see /players)", c.id);
            return;
        }
        ServerPlayer& p = server->players[c.id];
        char name[17];
        // The name is copied because the lines after the removal still need it, when the slot may
        // already have been cleared.
        text_copy(name, sizeof name, p.name[0] ? p.name : "joining");
        if (c.kind == ADMIN_BAN) {
            // The address has to be read while the player still has his peer, before
            // remove_player.
            uint32_t address = peer_address(p.peer);
            if (address == 0) {
                server_hosting_tell(server, asker, "Player %d has no address to ban", c.id);
                return;
            }
            if (!server_bans_add(&h.bans, address, c.minutes, name, c.text, wall_now())) {
                server_hosting_tell(server, asker, "The ban list is full");
                return;
            }
            // The list is written out at once, so the ban outlasts this run even if the server
            // does not stop in an orderly way.
            server_bans_save(&h.bans);
            char text[INET_ADDRSTRLEN];
            address_text(address, text, sizeof text);
            log_info("%s banned player %d (%s, %s) %s%d min: %s", by, c.id, name, text,
                     c.minutes == 0 ? "for good" : "for ", c.minutes, c.text);
            remove_player(server, c.id, DISCONNECT_BANNED, "Banned", c.text);
            server_hosting_tell(server, asker, "Banned %s (%s)", name, text);
        } else {
            log_info("%s kicked player %d (%s): %s", by, c.id, name, c.text);
            remove_player(server, c.id, DISCONNECT_KICKED, "Kicked", c.text);
            server_hosting_tell(server, asker, "Kicked %s", name);
        }
        server_hosting_announce(server, "%s was %s", name, c.kind == ADMIN_BAN ? "banned" : "kicked");
        return;
    }
    case ADMIN_UNBAN: {
        char text[INET_ADDRSTRLEN];
        address_text(c.address, text, sizeof text);
        // A ban that was not found leaves the list unchanged, so the file is rewritten only after
        // a real removal.
        if (!server_bans_remove(&h.bans, c.address)) {
            server_hosting_tell(server, asker, "%s is not banned", text);
            return;
        }
        server_bans_save(&h.bans);
        log_info("%s lifted the ban of %s", by, text);
        server_hosting_tell(server, asker, "Unbanned %s", text);
        return;
    }
    case ADMIN_MAP:
    case ADMIN_NEXTMAP: {
        // The index stays -1 for the command that names no map, which leaves the choice to the
        // rotation. An unknown name ends with a message before anything is requested.
        int index = -1;
        if (c.kind == ADMIN_MAP) {
            index = server_rotation_find(&server->options, c.text);
            if (index < 0) {
                server_hosting_tell(server, asker, "No map %s in the rotation", c.text);
                return;
            }
        }
        // This only notes the request. The map is changed from server_hosting_tick once the
        // rotation reports it due, so the answer below goes out before the change.
        server_rotation_request(&h.rotation, index, server_now(server));
        server_hosting_tell(server, asker, "Changing the map");
        return;
    }
    case ADMIN_BOTS:
        // For this command `id` holds the wanted number of bots, not a slot.
        if (!server_bots_set(server, c.id)) {
            server_hosting_tell(server, asker, "Cannot have %d bots here (slots or no bots)", c.id);
        } else {
            server_hosting_tell(server, asker, "%d bots", c.id);
        }
        return;
    case ADMIN_SAY:
        log_info("%s says: %s", by, c.text);
        server_hosting_announce(server, "%s", c.text);
        return;
    case ADMIN_PLAYERS:
        list_players(server, asker);
        return;
    case ADMIN_HELP:
        server_hosting_tell(server, asker, "%s", server_admin_help());
        return;
    case ADMIN_BAD:
        server_hosting_tell(server, asker, "Usage: %s", c.usage);
        return;
    case ADMIN_UNKNOWN:
        server_hosting_tell(server, asker, "Unknown command; %s", server_admin_help());
        return;
    // server_admin_check has already dealt with the password, so a login has nothing left to run.
    case ADMIN_LOGIN:
        return;
    }
}

// Callback for server_console_poll, with the server as its context. Blank lines are ignored.
void console_line(void* context, const char* text) {
    Server* server = static_cast<Server*>(context);
    if (text[0] == '\0') {
        return;
    }
    // The console speaks commands; a line without the slash is one too.
    char line[SERVER_CONSOLE_LINE_MAX + 2];
    // "players" becomes "/players", and "/players" stays as it is. The buffer has room for the
    // longest console line plus the slash and the terminator: 255 + 2 characters.
    snprintf(line, sizeof line, "%s%s", text[0] == '/' ? "" : "/", text);
    server_hosting_command(server, -1, line);
}

// A round on the map just loaded: the mode's objects placed anew, grenades
// gone, bots spawned there, and every client given the new map start (he
// downloads the map or takes it from his cache, gets the game state and
// joins again).
void restart_round(Server* server) {
    // The new round is set up first, so the bots spawned and the clients sent on below meet its
    // objects and not the old ones.
    if (server->hooks.map_loaded != nullptr) {
        server->hooks.map_loaded(server);
    }
    for (ServerGrenade& g : server->combat.grenades) {
        g.live = false;
    }
    for (int i = 0; i < SERVER_PLAYER_SLOTS; i++) {
        ServerPlayer* p = &server->players[i];
        // A bot has no map to download and can spawn at once.
        if (server->bots[i].active) {
            server_spawn_player(server, i);
        } else if (p->peer != nullptr && p->stage != STAGE_FREE && p->stage != STAGE_CHALLENGED) {
            // The old round's respawn time and loadout change must not reach into the new one, and
            // he must not count as alive while he fetches the map. Clients still at the challenge
            // are passed over.
            p->respawn_at = 0;
            p->fight.alive = false;
            p->loadout_pending = false;
            server_offer_map(server, i);
        }
    }
}

} // namespace

// The format is read by the printf rules, so text typed by players or administrators has to be
// passed through "%s". Longer text is cut to one chat line, and a negative id sends it to the log.
void server_hosting_tell(Server* server, int id, const char* format, ...) {
    char text[PACKET_CHAT_MAX + 1];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (id < 0) {
        log_info("console: %s", text);
        return;
    }
    server_send_line(server, id, static_cast<uint8_t>(id), text);
}

void server_hosting_announce(Server* server, const char* format, ...) {
    char text[PACKET_CHAT_MAX + 1];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    for (int i = 0; i < SERVER_PLAYER_SLOTS; i++) {
        ServerPlayerStage stage = server->players[i].stage;
        // Bots have no peer to write to, and clients in the earlier stages of connecting are left
        // out.
        if (server->players[i].peer != nullptr && (stage == STAGE_JOINING || stage == STAGE_IN_GAME)) {
            server_send_line(server, i, static_cast<uint8_t>(i), text);
        }
    }
}

// The options must be in place before this call, since the rotation's length and the path of the
// ban file come from them. The result is that of loading the bans.
bool server_hosting_start(Server* server, const char* maps_folder, int console_fd) {
    ServerHosting& h = server->hosting;
    text_copy(h.maps_folder, sizeof h.maps_folder, maps_folder);
    server_rotation_start(&h.rotation, server->options.map_count);
    server_console_open(&h.console, console_fd);
    // server_hosting_tick does nothing until this is set, so a server without the hosting layer
    // can run the same tick.
    h.started = true;
    for (int i = 0; i < SERVER_HOSTING_SLOTS; i++) {
        server_hosting_slot_clear(&h, i);
    }
    char path[512];
    server_config_bans_path(&server->options, path, sizeof path);
    return server_bans_load(&h.bans, path, wall_now());
}

void server_hosting_name(Server* server, int id) {
    std::pair<Server*, int> context{server, id};
    char before[17];
    // server_name_unique changes the name in place, so the log line needs this copy of what the
    // player asked for.
    text_copy(before, sizeof before, server->players[id].name);
    if (server_name_unique(server->players[id].name, name_taken, &context)) {
        log_info("player %d: the name \"%s\" is taken; playing as \"%s\"", id, before,
                 server->players[id].name);
    }
}

void server_hosting_joined(Server* server, int id) {
    if (server->options.motd[0] != '\0') {
        server_hosting_tell(server, id, "%s", server->options.motd);
    }
}

// True lets the message go on to the relay, false means it ends here: dropped as flood or carried
// out as a command.
bool server_hosting_message(Server* server, int id, uint8_t type, const uint8_t* payload, size_t length) {
    bool chat = type == PACKET_CHAT;
    double now = server_now(server);
    // The limit comes before any decoding, so malformed messages and commands use up the budget as
    // well.
    switch (server_flood_check(&server->hosting.floods[id], chat, now)) {
    case FLOOD_PASS:
        break;
    case FLOOD_DROP_WARN:
        server_player_warn(server, id, SERVER_WARN_REFUSED + PACKET_CHAT + 1,
                           "player %d (%s) sends too fast: messages dropped", id, server->players[id].name);
        // Only a chat sender is told in the game; for other messages the warning stays in the log.
        if (chat) {
            server_hosting_tell(server, id, "Slow down: at most %.0f chat lines a second",
                                SERVER_CHAT_PER_SECOND);
        }
        return false;
    case FLOOD_DROP:
        return false;
    case FLOOD_KICK:
        // The slot may no longer be his after this, so nothing below may touch it.
        remove_player(server, id, DISCONNECT_KICKED, "Kicked", "flooding");
        return false;
    }
    if (!chat) {
        return true;
    }
    PacketChat m;
    if (!packet_chat_decode({payload, length}, &m)) {
        return true; // the relay refuses it
    }
    // The text is used as a C string from here on, so its end is set whatever the packet held.
    m.text[PACKET_CHAT_MAX] = '\0';
    AdminCommand command;
    // A line that parses as a command is not relayed, even if it is refused later. That keeps a
    // mistyped command, or a login with its password, out of the other players' chat.
    if (!server_admin_parse(m.text, &command)) {
        return true;
    }
    server_hosting_command(server, id, m.text);
    return false;
}

// Takes the whole packet with its type byte, unlike server_hosting_message, which gets the payload
// alone.
bool server_hosting_is_login(const uint8_t* data, size_t length) {
    PacketChat m;
    if (length < 1 || data[0] != PACKET_CHAT || !packet_chat_decode({data + 1, length - 1}, &m)) {
        return false;
    }
    m.text[PACKET_CHAT_MAX] = '\0';
    char shown[PACKET_CHAT_MAX + 1];
    server_admin_redact(m.text, shown, sizeof shown);
    // A login is recognised by its redaction: if hiding the password changes the line, there was
    // one in it. Ordinary chat comes back unchanged and gives false.
    return strcmp(shown, m.text) != 0;
}

void server_hosting_command(Server* server, int id, const char* line) {
    AdminCommand command;
    if (!server_admin_parse(line, &command)) {
        return;
    }
    char shown[PACKET_CHAT_MAX + 1];
    server_admin_redact(line, shown, sizeof shown);
    char address[INET_ADDRSTRLEN] = "console";
    const char* who = "console";
    // The console has no session, and the null pointer tells server_admin_check so.
    AdminSession* session = nullptr;
    if (id >= 0) {
        address_text(peer_address(server->players[id].peer), address, sizeof address);
        who = server->players[id].name;
        session = &server->hosting.sessions[id];
    }
    // Written before the verdict, so refused attempts are on record too, and from the redacted
    // copy, so the password is not.
    server_message_log(server, "command player=%d line=\"%s\"", id, shown);
    AdminVerdict verdict = server_admin_check(session, command, server->options.admin_password,
                                              server_now(server), who, address);
    if (command.kind == ADMIN_LOGIN && id < 0) {
        server_hosting_tell(server, id, "The console needs no login");
        return;
    }
    if (verdict != ADMIN_ALLOWED) {
        // Someone who is not logged in learns only that the command is unknown; the list of
        // commands that run_command would add is kept for administrators.
        if (verdict == ADMIN_NEEDS_LOGIN && command.kind == ADMIN_UNKNOWN) {
            server_hosting_tell(server, id, "Unknown command");
            return;
        }
        server_hosting_tell(server, id, "%s", server_admin_verdict_text(verdict));
        return;
    }
    if (id >= 0) {
        log_info("administrator %s (%s): %s", who, address, shown);
    }
    run_command(server, id, command);
}

void server_hosting_tick(Server* server, double now) {
    ServerHosting& h = server->hosting;
    if (!h.started) {
        return;
    }
    // A few lines per step at most, so a pasted screenful cannot stall a tick.
    for (int i = 0; i < 4 && server_console_poll(&h.console, console_line, server) > 0; i++) {
    }
    // Requested changes and won rounds both come due here. A negative result means there is
    // nothing to change yet.
    int due = server_rotation_due(&h.rotation, now);
    if (due >= 0) {
        server_hosting_change_map(server, due);
    }
}

void server_hosting_round_won(Server* server, int team) {
    ServerHosting& h = server->hosting;
    // A team number outside 0 and 1 stands for a round without a winner.
    const char* name = team >= 0 && team < 2 ? server->options.team_names[team] : "Nobody";
    // The index wraps around: with three maps, the last one (index 2) is followed by (2 + 1) % 3 =
    // 0. An empty rotation is caught first, because the remainder by zero is undefined.
    int next = h.rotation.count > 0 ? (h.rotation.index + 1) % h.rotation.count : 0;
    char map[SERVER_ROTATION_ENTRY] = "this map";
    if (server->options.map_count > 0) {
        server_config_map_name(server->options.maps[next], map, sizeof map);
    }
    log_info("%s wins the round; %s starts in %.0f s", name, map, SERVER_INTERMISSION);
    server_hosting_announce(server, "%s team wins the round! Next: %s in %.0f seconds", name, map,
                            SERVER_INTERMISSION);
    // This starts the intermission; the map itself changes later, in server_hosting_tick.
    server_rotation_round_won(&h.rotation, server_now(server));
    server->modes.intermission = true;
}

// False means that the game goes on with the present map, which is untouched until the new one is
// ready. Without a rotation the index is ignored and the present map's file is loaded afresh,
// which undoes the round's block edits.
bool server_hosting_change_map(Server* server, int index) {
    ServerHosting& h = server->hosting;
    char path[512];
    const char* entry =
        server->options.map_count > 0 ? server->options.maps[index] : server->options.map_path;
    if (server->options.map_count > 0 &&
        !server_config_map_path(&server->options, entry, h.maps_folder, path, sizeof path)) {
        log_error("map %s of the rotation not found; the game goes on on %s", entry, server->map.name);
        server_hosting_announce(server, "The next map is missing; playing on");
        return false;
    }
    if (server->options.map_count == 0) {
        text_copy(path, sizeof path, server->options.map_path);
    }
    static ServerMap next;
    // The variable outlives the call, so it is reset here to shed whatever the previous change
    // left in it.
    next = ServerMap{};
    // Loaded and compressed once; every client's transfer sends these bytes.
    if (!server_map_load(&next, path) || !server_map_prepare(&next)) {
        server_map_free(&next);
        server_hosting_announce(server, "The next map cannot be loaded; playing on");
        return false;
    }
    // The old map is given up only now that its successor is loaded and prepared; freeing it
    // earlier would leave nothing to play on if the file were bad.
    server_map_free(&server->map);
    // The server now owns the new map's memory, so `next` must not be freed on this path.
    server->map = std::move(next);
    // The option follows the map in play, so code that reads the path later finds the current
    // file.
    text_copy(server->options.map_path, sizeof server->options.map_path, path);
    log_info("map %s: moving every player there", server->map.name);
    // Comes last, because it spawns bots and offers the map to clients from server->map.
    restart_round(server);
    return true;
}
