// The message tables: one per direction, one entry per message id that
// direction carries. An entry names the message, gives the shortest payload
// a receiver reads (shorter ones are dropped before any handler runs), the
// join stage at which a receiver takes it, the check of its values and the
// describer that renders it as one readable line.
//
// The tables are constant data; every function here is pure and takes no
// lock. Receivers look entries up by id in constant time, so the dispatchers
// of both programs gate every message through them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

enum MessageDirection : uint8_t {
    MESSAGE_TO_SERVER = 0, // what a client sends
    MESSAGE_TO_CLIENT = 1, // what a server sends
};

// Where a connection stands on its way into the game, as the server counts
// it. A message names the one stage at which it is taken; JOIN_STAGE_ANY
// messages are taken at every stage of a live connection.
enum JoinStage : uint8_t {
    JOIN_STAGE_FREE = 0,        // no connection
    JOIN_STAGE_CHALLENGED = 1,  // the challenge is out, its reply awaited
    JOIN_STAGE_MAP_OFFERED = 2, // the map start is out, the map-cached answer awaited
    JOIN_STAGE_JOINING = 3,     // map and state sent, the join request awaited
    JOIN_STAGE_IN_GAME = 4,     // spawned
    JOIN_STAGE_ANY = 5,
};

// What a value check found.
enum MessageVerdict : uint8_t {
    MESSAGE_VALID = 0,
    MESSAGE_SHORT,   // the payload is shorter than what it announces itself
    MESSAGE_REFUSED, // a value is outside what the message may carry
};

// A value check reads a payload of at least the entry's minimum length. On
// anything but MESSAGE_VALID it writes why into `why` (terminated, cut to
// `room`), worded to follow "player <id>: ".
using MessageCheck = MessageVerdict (*)(std::span<const uint8_t> payload, char* why, size_t room);

// A describer renders a payload as the fields of one line (without the name
// of the sender), terminated and cut to `room`. It returns false when the
// payload is too short to read, whatever the entry's minimum length.
using MessageDescriber = bool (*)(std::span<const uint8_t> payload, char* out, size_t room);

struct MessageSpec {
    uint8_t id;
    const char* name; // "PacketPosition"
    uint16_t min_length;
    JoinStage stage;
    MessageCheck check; // null: every value is taken
    MessageDescriber describe;
};

// Room that holds every line message_describe writes.
constexpr size_t MESSAGE_DESCRIBE_MAX = 2048;

// Every entry of one direction, in ascending id order.
std::span<const MessageSpec> message_table(MessageDirection direction);

// The entry of an id, or null when that direction carries no such message.
const MessageSpec* message_find(MessageDirection direction, uint8_t id);

// True when a connection at `stage` takes the message.
bool message_taken_at(const MessageSpec& spec, JoinStage stage);

// Runs the entry's value check; MESSAGE_VALID without one. The payload must
// hold at least the entry's minimum length.
MessageVerdict message_check(const MessageSpec& spec, std::span<const uint8_t> payload, char* why,
                             size_t room);

// Renders a whole message (id byte first, `length` at least 1) as one line:
// "<name> <fields>", or "short id=<id> length=<n> bytes=<hex>" when its
// describer cannot read it, or "unknown id=<id> length=<n> bytes=<hex>" for
// an id the direction does not carry (hex of the first 40 payload bytes).
// Returns the length written (cut to `room`, which holds at least 1).
size_t message_describe(MessageDirection direction, const uint8_t* data, size_t length, char* out,
                        size_t room);
