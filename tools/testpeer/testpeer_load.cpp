// The test peer's load generator (--load N --duration S): simulated players
// that connect to the server over real ENet on loopback, each a headless
// joining client of its own on the generator's thread. Each answers the map
// offer as cached (it needs no map), joins with a name of its own, and then
// walks a circle around its spawn point, turns, chats about once a second
// and digs and builds around its feet, all through the messages a real
// client sends.
#include "testpeer_load.h"

#include "headless_client.h"

#include "shared/log.h"
#include "shared/protocol/packets.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace {

struct LoadBot {
    HeadlessClient client;
    bool in_game = false;
    float spawn[3] = {};
    float at[3] = {}; // the position last sent
    double next_move = 0, next_chat = 0, next_dig = 0;
    int chats = 0, digs = 0;
};

double clock_seconds() {
    return enet_time_get() / 1000.0;
}

// Connects, takes the map from the "cache" and joins: the join request of
// bot `index` (team, weapon, colour and name by the index).
bool join(LoadBot* bot, int index, const TestpeerLoadPlan& plan) {
    HeadlessClient& c = bot->client;
    uint32_t version = plan.only_v4 ? PROTOCOL_VERSION_SECOND : PROTOCOL_VERSION_FIRST;
    HeadlessClient::Transfer transfer;
    if (!c.connect(plan.port, version, nullptr, plan.address) || !c.receive_map(&transfer, true)) {
        return false;
    }
    PacketPlayerInfo info{};
    info.head.team = static_cast<uint8_t>(index % 2);
    info.head.weapon = static_cast<uint8_t>(index % 3);
    info.head.tool = TOOL_SPADE;
    info.head.red = static_cast<uint8_t>(60 + index * 37);
    info.head.green = static_cast<uint8_t>(120 + index * 53);
    info.head.blue = static_cast<uint8_t>(200 - index * 29);
    snprintf(info.name, sizeof info.name, "Bot%02d", index);
    PacketSpawnPlayer spawn;
    if (!c.join(info, &spawn)) {
        return false;
    }
    bot->in_game = true;
    // Let the others finish joining before the first line.
    bot->next_chat = clock_seconds() + 0.5;
    bot->spawn[0] = spawn.head.x;
    bot->spawn[1] = spawn.head.y;
    bot->spawn[2] = spawn.head.z;
    PacketSetTool tool{static_cast<uint8_t>(c.player_id), TOOL_SPADE};
    c.send(PACKET_SET_TOOL, tool);
    return true;
}

void act(LoadBot* bot, int index, double now, double start, std::mt19937* random) {
    uint8_t id = static_cast<uint8_t>(bot->client.player_id);
    if (now >= bot->next_move) {
        bot->next_move = now + 0.1;
        double angle = (now - start) * 0.8 + index;
        PacketPosition position{bot->spawn[0] + 4.0f * static_cast<float>(cos(angle)),
                                bot->spawn[1] + 4.0f * static_cast<float>(sin(angle)), bot->spawn[2]};
        bot->client.send(PACKET_POSITION, &position, sizeof position);
        bot->at[0] = position.x;
        bot->at[1] = position.y;
        bot->at[2] = position.z;
        PacketOrientation orientation{static_cast<float>(-sin(angle)), static_cast<float>(cos(angle)), 0};
        bot->client.send(PACKET_ORIENTATION, &orientation, sizeof orientation);
        PacketInputKeys keys{
            id, static_cast<uint8_t>(INPUT_FORWARD | ((int)(now - start) % 3 == 0 ? INPUT_SPRINT : 0))};
        bot->client.send(PACKET_INPUT_KEYS, &keys, sizeof keys);
    }
    if (now >= bot->next_chat) {
        bot->next_chat = now + 1.0 + index % 5 * 0.1;
        PacketChat chat{};
        chat.head.player_id = id;
        chat.head.chat_type = bot->chats % 4 == 3 ? CHAT_TEAM : CHAT_ALL;
        snprintf(chat.text, sizeof chat.text, "Bot%02d reporting, message %d", index, ++bot->chats);
        uint8_t buffer[PACKET_CHAT_MAX + 8];
        bot->client.send(PACKET_CHAT, buffer, packet_chat_encode(chat, buffer));
    }
    if (now >= bot->next_dig) {
        bot->next_dig = now + 0.25;
        // The ground under the spawn point is one block below the feet.
        int ground = static_cast<int>(bot->spawn[2] + 2.4f);
        // Within reach of where it stands, with the tool the server expects
        // in hand: a fair server refuses edits from afar or with the wrong tool.
        int x = static_cast<int>(bot->at[0]) + static_cast<int>((*random)() % 5) - 2;
        int y = static_cast<int>(bot->at[1]) + static_cast<int>((*random)() % 5) - 2;
        int kind = bot->digs++ % 6;
        bool building = kind == 5 || kind % 2 == 0;
        PacketSetTool tool{id, building ? uint8_t(TOOL_BLOCK) : uint8_t(TOOL_SPADE)};
        bot->client.send(PACKET_SET_TOOL, &tool, sizeof tool);
        if (kind == 5) {
            PacketBlockLine line{id, x - 1, y, ground - 1, x + 1, y, ground - 1};
            bot->client.send(PACKET_BLOCK_LINE, &line, sizeof line);
        } else {
            uint8_t action =
                kind % 2 == 0 ? BLOCK_ACTION_BUILD : (kind == 3 ? BLOCK_ACTION_SPADE : BLOCK_ACTION_DESTROY);
            int z = action == BLOCK_ACTION_BUILD ? ground - 1 : ground;
            if (z < 0 || z > 61) {
                z = ground - 1; // the bottom layer stays: take what was built on it
            }
            PacketBlockEdit edit{id, action, x, y, z};
            bot->client.send(PACKET_BLOCK_EDIT, &edit, sizeof edit);
        }
    }
}

void run(TestpeerLoad* load, TestpeerLoadPlan plan) {
    std::vector<std::unique_ptr<LoadBot>> bots;
    double start = clock_seconds();
    double end = start + plan.duration;
    log_info("load: %d simulated players for %.1f s", plan.players, plan.duration);
    for (int i = 0; i < plan.players && !load->abort; i++) {
        bots.push_back(std::make_unique<LoadBot>());
        if (!join(bots.back().get(), i, plan)) {
            log_warn("load: Bot%02d could not join", i);
        }
    }
    std::mt19937 random(12345);
    while (clock_seconds() < end && !load->abort) {
        for (size_t i = 0; i < bots.size(); i++) {
            LoadBot& bot = *bots[i];
            bot.client.pump(0);
            // What the others do is not read: the inbox stays empty.
            bot.client.inbox.clear();
            if (bot.in_game && bot.client.disconnected) {
                log_warn("load: Bot%02d was disconnected (reason %u)", static_cast<int>(i),
                         bot.client.disconnect_reason);
                bot.in_game = false;
            }
            if (bot.in_game) {
                act(&bot, static_cast<int>(i), clock_seconds(), start, &random);
            }
        }
        // Each player has a socket of its own: wait between passes instead.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    int chats = 0, digs = 0;
    for (auto& bot : bots) {
        chats += bot->chats;
        digs += bot->digs;
        if (bot->in_game && !bot->client.disconnected) {
            bot->client.leave();
        }
    }
    log_info("load: done after %.1f s: %d chat lines, %d block edits", clock_seconds() - start, chats, digs);
    load->finished = true;
}

} // namespace

bool testpeer_load_start(TestpeerLoad* load, const TestpeerLoadPlan& plan) {
    load->finished = false;
    load->abort = false;
    load->thread = std::thread(run, load, plan);
    return true;
}

bool testpeer_load_done(const TestpeerLoad* load) {
    return load->finished;
}

void testpeer_load_stop(TestpeerLoad* load) {
    load->abort = true;
    if (load->thread.joinable()) {
        load->thread.join();
    }
}
