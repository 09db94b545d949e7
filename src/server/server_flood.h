// Flood limits of one client: token buckets for chat lines and for every
// other message a spawned player sends, and the rule that turns a flood into
// a kick. Chat gets a few lines a second (a burst of a few more); the rest a
// budget far above what the game's client sends (up to 120 orientations a
// second while turning, plus its shots). A message past its bucket is
// dropped; the sender is warned; drops that go on get him kicked.
#pragma once

#include <cstdint>

// Chat lines a second, and the burst a quiet player may type at once.
constexpr float SERVER_CHAT_PER_SECOND = 2.0f;
constexpr float SERVER_CHAT_BURST = 5.0f;
// Other messages a second, and their burst.
constexpr float SERVER_RELAYED_PER_SECOND = 400.0f;
constexpr float SERVER_RELAYED_BURST = 800.0f;
// Drops within one window that get a player kicked, and the window.
constexpr int SERVER_FLOOD_KICK_DROPS = 60;
constexpr double SERVER_FLOOD_WINDOW = 10.0;
// Least seconds between two warnings to the same sender.
constexpr double SERVER_FLOOD_WARN_INTERVAL = 1.0;

struct ServerBucket {
    float tokens;
    double last; // when the tokens were last counted
    bool started;
};

// Takes one token if there is one, after adding what `per_second` gave since
// the last call (at most `burst`). A new bucket starts full.
bool server_bucket_take(ServerBucket* bucket, float per_second, float burst, double now);

struct ServerFlood {
    ServerBucket chat;
    ServerBucket relayed;
    int drops;           // in the current window
    double window_start; // of the drop count
    double warned_at;    // the last warning, or < 0
};

enum ServerFloodVerdict : uint8_t {
    FLOOD_PASS,
    FLOOD_DROP,      // dropped quietly (the sender was warned a moment ago)
    FLOOD_DROP_WARN, // dropped; warn the sender (and log it)
    FLOOD_KICK,      // the drops went on: disconnect the sender
};

// A fresh client's record.
void server_flood_reset(ServerFlood* flood);

// The verdict on one message of a client at `now`; `chat` for a chat line
// (which also counts against the other budget).
ServerFloodVerdict server_flood_check(ServerFlood* flood, bool chat, double now);
