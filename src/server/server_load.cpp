// Simulated players of the load mode. Each one answers the map offer as
// cached (it needs no map), joins with a name of its own, and then walks a
// circle around its spawn point, turns, chats about once a second and digs and
// builds around its feet, all through the same messages a real client sends.
#include "server_load.h"

#include "shared/log.h"
#include "shared/protocol/packets.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <enet/enet.h>
#include <random>
#include <thread>

namespace {

// run() owns these in one array and stores a pointer to each in its ENet peer's data, so an event
// leads straight to its record. The index used for names, teams and timing is the record's place
// in that array.
struct Bot {
    ENetPeer* peer;
    int id; // server-given, -1 until the state data names it
    bool in_game;
    float spawn[3];
    float at[3]; // the position last sent
    // Due times on the clock_seconds() scale. They start at zero, so the first move and the first
    // dig are due as soon as the bot is in the game.
    double next_move, next_chat, next_dig;
    int chats, digs;
};

std::thread bot_thread;
// Shared between the caller's thread and the simulated players' thread, hence atomic. It starts
// true so that a server which never ran the load mode does not appear to have a run in progress.
std::atomic<bool> bots_finished{true};
std::atomic<bool> bots_abort{false};

double clock_seconds() {
    return enet_time_get() / 1000.0;
}

void send(Bot* bot, uint8_t id, const void* payload, size_t length) {
    // One byte longer than the payload, for the message id in front of it.
    ENetPacket* packet = enet_packet_create(nullptr, length + 1, ENET_PACKET_FLAG_RELIABLE);
    if (packet == nullptr) {
        return;
    }
    packet->data[0] = id;
    memcpy(packet->data + 1, payload, length);
    // ENet takes over the packet only when the send succeeds; after a failure it still belongs to
    // this function and would leak if not destroyed.
    if (enet_peer_send(bot->peer, 0, packet) < 0) {
        enet_packet_destroy(packet);
    }
}

// Needs length of at least 1, which run() checks, or length - 1 would wrap around. The replies
// carry the bot through the join: map offer, state data, then its own spawn, which sets in_game
// and lets act() begin.
void on_message(Bot* bot, int index, const uint8_t* data, size_t length) {
    std::span<const uint8_t> payload(data + 1, length - 1);
    switch (data[0]) {
    case PACKET_MAP_START: {
        PacketMapCached cached{1};
        send(bot, PACKET_MAP_CACHED, &cached, sizeof cached);
        break;
    }
    case PACKET_STATE_DATA: {
        PacketStateData head;
        if (!packet_decode(payload, &head)) {
            break;
        }
        bot->id = head.player_id;
        PacketPlayerInfo info{};
        info.head.player_id = head.player_id;
        info.head.team = index % 2;
        info.head.weapon = index % 3;
        info.head.tool = TOOL_SPADE;
        // The casts keep the low eight bits, so high indexes wrap instead of overflowing: index 6
        // gives 60 + 222 = 282, stored as 26.
        info.head.red = static_cast<uint8_t>(60 + index * 37);
        info.head.green = static_cast<uint8_t>(120 + index * 53);
        info.head.blue = static_cast<uint8_t>(200 - index * 29);
        snprintf(info.name, sizeof info.name, "Bot%02d", index);
        uint8_t buffer[64];
        send(bot, PACKET_PLAYER_INFO, buffer, packet_player_info_encode(info, buffer));
        break;
    }
    case PACKET_SPAWN_PLAYER: {
        PacketSpawnPlayer spawn;
        // Spawns of other players arrive here too, so the id must match the one from the state
        // data. A later spawn of the same bot also passes and moves the centre of its circle.
        if (packet_spawn_player_decode(payload, &spawn) && spawn.head.player_id == bot->id) {
            bot->in_game = true;
            // Let the others finish joining before the first line.
            bot->next_chat = clock_seconds() + 0.5;
            bot->spawn[0] = spawn.head.x;
            bot->spawn[1] = spawn.head.y;
            bot->spawn[2] = spawn.head.z;
            PacketSetTool tool{static_cast<uint8_t>(bot->id), TOOL_SPADE};
            send(bot, PACKET_SET_TOOL, &tool, sizeof tool);
        }
        break;
    }
    default:
        break;
    }
}

// Moves, chat and edits run on separate timers. Each is set from the current time, not from its
// last due time, so a late loop does not send a burst to catch up. Moving comes first because the
// edits below aim around the position it stores.
void act(Bot* bot, int index, double now, double start, std::mt19937* random) {
    uint8_t id = static_cast<uint8_t>(bot->id);
    if (now >= bot->next_move) {
        bot->next_move = now + 0.1;
        // 0.8 radians a second on a radius of 4 blocks is 3.2 blocks a second, a full circle in
        // about 7.9 seconds. Adding the index sets neighbouring bots one radian apart.
        double angle = (now - start) * 0.8 + index;
        PacketPosition position{bot->spawn[0] + 4.0f * static_cast<float>(cos(angle)),
                                bot->spawn[1] + 4.0f * static_cast<float>(sin(angle)), bot->spawn[2]};
        send(bot, PACKET_POSITION, &position, sizeof position);
        bot->at[0] = position.x;
        bot->at[1] = position.y;
        bot->at[2] = position.z;
        // The derivative of the circle, scaled to length one, so the bot looks along its path: at
        // angle 0 it stands at +x and faces +y.
        PacketOrientation orientation{static_cast<float>(-sin(angle)), static_cast<float>(cos(angle)), 0};
        send(bot, PACKET_ORIENTATION, &orientation, sizeof orientation);
        // Sprints for one second in every three: seconds 0, 3, 6 and so on since the start.
        PacketInputKeys keys{
            id, static_cast<uint8_t>(INPUT_FORWARD | ((int)(now - start) % 3 == 0 ? INPUT_SPRINT : 0))};
        send(bot, PACKET_INPUT_KEYS, &keys, sizeof keys);
    }
    if (now >= bot->next_chat) {
        // Between 1.0 and 1.4 seconds depending on the index, so the bots do not all chat at once;
        // index 7 waits 1.2 seconds.
        bot->next_chat = now + 1.0 + index % 5 * 0.1;
        PacketChat chat{};
        chat.head.player_id = id;
        // Reads the count before the line below raises it, so messages 4, 8, 12 and so on go to
        // the team.
        chat.head.chat_type = bot->chats % 4 == 3 ? CHAT_TEAM : CHAT_ALL;
        snprintf(chat.text, sizeof chat.text, "Bot%02d reporting, message %d", index, ++bot->chats);
        uint8_t buffer[PACKET_CHAT_MAX + 8];
        send(bot, PACKET_CHAT, buffer, packet_chat_encode(chat, buffer));
    }
    if (now >= bot->next_dig) {
        bot->next_dig = now + 0.25;
        // The ground under the spawn point is one block below the feet.
        int ground = static_cast<int>(bot->spawn[2] + 2.4f);
        // Within reach of where it stands, with the tool the server expects
        // in hand: a fair server refuses edits from afar or with the wrong tool.
        int x = static_cast<int>(bot->at[0]) + static_cast<int>((*random)() % 5) - 2;
        int y = static_cast<int>(bot->at[1]) + static_cast<int>((*random)() % 5) - 2;
        // A cycle of six edits: build, destroy, build, spade dig, build, block line. At four a
        // second it takes 1.5 seconds.
        int kind = bot->digs++ % 6;
        bool building = kind == 5 || kind % 2 == 0;
        PacketSetTool tool{id, building ? uint8_t(TOOL_BLOCK) : uint8_t(TOOL_SPADE)};
        // Sent ahead of the edit on the same reliable channel, so the tool change arrives first.
        send(bot, PACKET_SET_TOOL, &tool, sizeof tool);
        if (kind == 5) {
            PacketBlockLine line{id, x - 1, y, ground - 1, x + 1, y, ground - 1};
            send(bot, PACKET_BLOCK_LINE, &line, sizeof line);
        } else {
            uint8_t action =
                kind % 2 == 0 ? BLOCK_ACTION_BUILD : (kind == 3 ? BLOCK_ACTION_SPADE : BLOCK_ACTION_DESTROY);
            // Builds go on top of the ground and removals into it. With a spawn z of 60 the ground
            // is int(62.4) = 62, so a build goes to 61, and a removal at 62 is moved up to 61 as
            // well.
            int z = action == BLOCK_ACTION_BUILD ? ground - 1 : ground;
            if (z < 0 || z > 61) {
                z = ground - 1; // the bottom layer stays: take what was built on it
            }
            PacketBlockEdit edit{id, action, x, y, z};
            send(bot, PACKET_BLOCK_EDIT, &edit, sizeof edit);
        }
    }
}

void run(ServerOptions options) {
    int count = options.load_players;
    ENetHost* host = enet_host_create(nullptr, count, 1, 0, 0);
    // The range coder has to match the one the server's host compresses with, or neither side
    // could read the other's packets.
    if (host == nullptr || enet_host_compress_with_range_coder(host) != 0) {
        log_error("load: cannot create the simulated players' host");
        if (host != nullptr) {
            enet_host_destroy(host);
        }
        // Set on this early exit too, or server_load_done() would report a run in progress for
        // good.
        bots_finished = true;
        return;
    }
    ENetAddress address{};
    enet_address_set_host_ip(&address, options.bind);
    address.port = options.port;
    // The parentheses zero every field, which the timers, the counters and in_game rely on.
    Bot* bots = new Bot[count]();
    uint32_t version = options.only_v4 ? 4 : 3;
    for (int i = 0; i < count; i++) {
        bots[i].id = -1;
        bots[i].peer = enet_host_connect(host, &address, 1, version);
        if (bots[i].peer != nullptr) {
            bots[i].peer->data = &bots[i];
        }
    }
    std::mt19937 random(12345);
    double start = clock_seconds();
    double end = start + options.load_duration;
    log_info("load: %d simulated players for %.1f s", count, options.load_duration);
    ENetEvent event;
    while (clock_seconds() < end && !bots_abort) {
        // Waits up to 2 ms when nothing arrives, which also keeps the outer loop from spinning.
        while (enet_host_service(host, &event, 2) > 0) {
            auto* bot = event.peer ? static_cast<Bot*>(event.peer->data) : nullptr;
            if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                if (bot != nullptr && event.packet->dataLength > 0) {
                    on_message(bot, static_cast<int>(bot - bots), event.packet->data,
                               event.packet->dataLength);
                }
                // A received packet belongs to the receiver, so it is freed even when it was empty
                // or ignored.
                enet_packet_destroy(event.packet);
            } else if (event.type == ENET_EVENT_TYPE_DISCONNECT && bot != nullptr) {
                log_warn("load: Bot%02d was disconnected (reason %u)", static_cast<int>(bot - bots),
                         event.data);
                // Keeps act() and the closing disconnects away from a peer that is gone; the bot
                // does not reconnect.
                bot->peer = nullptr;
                bot->in_game = false;
            }
        }
        double now = clock_seconds();
        for (int i = 0; i < count; i++) {
            if (bots[i].peer != nullptr && bots[i].in_game) {
                act(&bots[i], i, now, start, &random);
            }
        }
    }
    int chats = 0, digs = 0;
    for (int i = 0; i < count; i++) {
        chats += bots[i].chats;
        digs += bots[i].digs;
        if (bots[i].peer != nullptr) {
            enet_peer_disconnect(bots[i].peer, 0);
        }
    }
    // Wait for the server to acknowledge, at most one second.
    double until = clock_seconds() + 1.0;
    while (clock_seconds() < until) {
        bool left = false;
        for (int i = 0; i < count; i++) {
            // Looks at the peer's state instead of counting disconnect events, so the loop below
            // only has to free packets that still arrive.
            left = left || (bots[i].peer != nullptr && bots[i].peer->state != ENET_PEER_STATE_DISCONNECTED);
        }
        if (!left) {
            break;
        }
        if (enet_host_service(host, &event, 10) > 0 && event.type == ENET_EVENT_TYPE_RECEIVE) {
            enet_packet_destroy(event.packet);
        }
    }
    enet_host_destroy(host);
    delete[] bots;
    log_info("load: done after %.1f s: %d chat lines, %d block edits", clock_seconds() - start, chats, digs);
    // Set last, when the host and the bots are already freed.
    bots_finished = true;
}

} // namespace

bool server_load_start(const ServerOptions& options) {
    // Both flags are reset before the thread exists; afterwards, the reset could overwrite the
    // result of a run that failed at once.
    bots_finished = false;
    bots_abort = false;
    // The thread creates its own host, so a failure there shows in the log and in
    // server_load_done(), not here. An earlier run must have been joined by server_load_stop(),
    // since assigning over a joinable thread ends the program.
    bot_thread = std::thread(run, options);
    return true;
}

bool server_load_done() {
    return bots_finished;
}

void server_load_stop() {
    // Ends the main loop early, but the thread still says goodbye to the server, so the join can
    // take about a second more. The joinable test makes a call without a run, or a second call, do
    // nothing.
    bots_abort = true;
    if (bot_thread.joinable()) {
        bot_thread.join();
    }
}
