// The message tables: lookups by direction, the lines the describers write
// (the server's message log is made of them, so their texts are fixed), the
// value checks and the stages that take each message.
#include "shared/protocol/messages.h"
#include "shared/protocol/packets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// Takes a whole message, id byte first, and returns its log line. The length check holds for each
// message passed through here: the returned length leaves out the terminator and matches the text
// in the buffer.
static std::string describe(MessageDirection direction, const std::vector<uint8_t>& message) {
    char line[MESSAGE_DESCRIBE_MAX];
    size_t length = message_describe(direction, message.data(), message.size(), line, sizeof line);
    EXPECT_EQ(length, strlen(line));
    return line;
}

// Builds a message as the id byte followed by the record's bytes exactly as they lie in memory.
// This works only for trivially copyable records whose layout is the wire layout; padding between
// fields would be sent along.
template <class T>
static std::vector<uint8_t> message(uint8_t id, const T& record) {
    std::vector<uint8_t> out(1 + sizeof(T));
    out[0] = id;
    std::memcpy(out.data() + 1, &record, sizeof(T));
    return out;
}

// Gives the braced list a definite type, so bytes({5, 1}) is the two bytes 5 and 1 and not five
// ones.
static std::vector<uint8_t> bytes(std::initializer_list<uint8_t> list) {
    return list;
}

// The same id can name a different message each way, so a lookup by id alone would be ambiguous.
// Ids 5 and 31 are checked in both directions.
TEST(MessageTables, IdsThatMeanTwoMessagesAreFoundByDirection) {
    struct Case {
        MessageDirection direction;
        uint8_t id;
        const char* name; // null: that direction carries no such id
    };
    // A null name marks an id that must not be found in that direction, even when the other
    // direction has it, as with PACKET_PLAYER_STATS.
    const Case cases[] = {
        {MESSAGE_TO_SERVER, 5, "PacketHit"},
        {MESSAGE_TO_CLIENT, 5, "PacketHealth"},
        {MESSAGE_TO_SERVER, 31, "PacketMapCached"},
        {MESSAGE_TO_CLIENT, 31, "PacketChallenge"},
        {MESSAGE_TO_CLIENT, PACKET_CHANGE_TEAM, nullptr}, // servers announce teams in other messages
        {MESSAGE_TO_SERVER, PACKET_MAP_CHUNK, nullptr},
        {MESSAGE_TO_SERVER, PACKET_PLAYER_STATS, nullptr},
        {MESSAGE_TO_CLIENT, PACKET_PLAYER_STATS, "PacketPlayerStats"},
        {MESSAGE_TO_CLIENT, 255, nullptr},
    };
    for (const Case& c : cases) {
        // The cast makes the trace print a number; a uint8_t would be streamed as a character.
        SCOPED_TRACE(int(c.id));
        const MessageSpec* spec = message_find(c.direction, c.id);
        if (c.name == nullptr) {
            EXPECT_EQ(spec, nullptr);
        } else {
            // ASSERT, not EXPECT: the lines below dereference spec, so a failed lookup has to end
            // the test here.
            ASSERT_NE(spec, nullptr);
            EXPECT_EQ(spec->id, c.id);
            EXPECT_STREQ(spec->name, c.name);
        }
    }
}

// The minimum is what a receiver needs, not more: a payload of exactly that
// length reads, one byte less does not.
TEST(MessageTables, EveryMinimumIsTheLengthItsDescriberNeeds) {
    for (MessageDirection direction : {MESSAGE_TO_SERVER, MESSAGE_TO_CLIENT}) {
        for (const MessageSpec& spec : message_table(direction)) {
            SCOPED_TRACE(spec.name);
            // Compares addresses, not contents. If a table listed an id twice, the lookup could
            // return just one of the two entries and the other would fail here.
            EXPECT_EQ(message_find(direction, spec.id), &spec);
            // The spare byte keeps data() a real pointer when the minimum is 0. The zero fill
            // makes a leading count, such as the extension list's, ask for no entries beyond the
            // minimum.
            std::vector<uint8_t> payload(spec.min_length + 1, 0);
            char out[MESSAGE_DESCRIBE_MAX];
            // The map-cached answer's length is its meaning: none at all is
            // its receiver's to judge, and the log calls it short.
            if (spec.id != PACKET_MAP_CACHED || direction != MESSAGE_TO_SERVER) {
                EXPECT_TRUE(spec.describe({payload.data(), spec.min_length}, out, sizeof out));
            }
            // With a minimum of 0 there is no shorter payload to try, and min_length - 1u would
            // wrap round to a huge length.
            if (spec.min_length > 0) {
                EXPECT_FALSE(spec.describe({payload.data(), spec.min_length - 1u}, out, sizeof out));
            }
        }
    }
}

TEST(MessageTables, ClientMessagesAreDescribedAsTheMessageLogWritesThem) {
    PacketGrenade grenade = {3, 2.5f, 10, 20, 30, 0.5f, -0.25f, 1};
    // The inner braces fill the fixed fields and the name follows. The last three bytes are the
    // colour, lowest first: 00 00 C8 is logged as C80000. The 77 does not appear in the expected
    // line.
    PacketPlayerInfo info = {{0, 0, 0, 2, 77, 0x00, 0x00, 0xC8}, "Deuce"};
    uint8_t info_bytes[64];
    // The encoder returns how many bytes it wrote, and the message is sized from that plus one for
    // the id, so unused bytes of the 64-byte buffer are never logged.
    size_t info_length = packet_player_info_encode(info, info_bytes);
    std::vector<uint8_t> join(info_length + 1);
    join[0] = PACKET_PLAYER_INFO;
    std::memcpy(join.data() + 1, info_bytes, info_length);
    // After the id come the player and type bytes, then text with each kind of character that
    // needs escaping: the newline becomes \x0A, while the quote and the backslash get a backslash
    // in front. The closing zero is not printed.
    std::vector<uint8_t> chat = {PACKET_CHAT, 0, 0, 't', 'w', 'o', '\n', '"', 'q', '"', '\\', 0};
    // The platform name has no terminator: it runs to the end of the payload, so its length comes
    // from the message size.
    std::vector<uint8_t> version = {PACKET_VERSION_REPLY, 0x51, 0, 1, 5, 'L', 'i', 'n', 'u', 'x'};
    struct Case {
        std::vector<uint8_t> message;
        const char* line;
    };
    // Colour bytes arrive lowest first here too: 30 20 10 reads 102030. In the "short" and
    // "unknown" lines the id is decimal and the length counts the payload without the id byte. An
    // extension count of 3 with a single pair is short, even though the payload holds more than
    // the count byte.
    const Case cases[] = {
        {message(PACKET_POSITION, PacketPosition{1.5f, -2, 3.25f}),
         "PacketPosition x=1.500 y=-2.000 z=3.250"},
        {message(PACKET_ORIENTATION, PacketOrientation{0, 1, 0}),
         "PacketOrientation x=0.000 y=1.000 z=0.000"},
        {bytes({PACKET_INPUT_KEYS, 4, 0x11}), "PacketInputKeys id=4 keys=0x11"},
        {bytes({PACKET_WEAPON_BUTTONS, 4, 3}), "PacketWeaponButtons id=4 buttons=0x03"},
        {bytes({PACKET_HIT, 7, HIT_HEAD}), "PacketHit victim=7 type=1"},
        {message(PACKET_GRENADE, grenade),
         "PacketGrenade id=3 fuse=2.500 x=10.000 y=20.000 z=30.000 vx=0.500 vy=-0.250 vz=1.000"},
        {bytes({PACKET_SET_TOOL, 1, TOOL_BLOCK}), "PacketSetTool id=1 tool=1"},
        {bytes({PACKET_SET_COLOR, 1, 0x30, 0x20, 0x10}), "PacketSetColor id=1 color=102030"},
        {join, "PacketPlayerInfo id=0 team=0 weapon=0 tool=2 color=C80000 name=\"Deuce\""},
        {message(PACKET_BLOCK_EDIT, PacketBlockEdit{2, 1, 100, -5, 63}),
         "PacketBlockEdit id=2 action=1 x=100 y=-5 z=63"},
        {message(PACKET_BLOCK_LINE, PacketBlockLine{2, 1, 2, 3, 4, 5, 6}),
         "PacketBlockLine id=2 start=1,2,3 end=4,5,6"},
        {chat, R"(PacketChat id=0 type=0 text="two\x0A\"q\"\\")"},
        {bytes({PACKET_RELOAD, 2, 10, 50}), "PacketReload id=2 ammo=10 reserve=50"},
        {bytes({PACKET_CHANGE_TEAM, 2, 255}), "PacketChangeTeam id=2 value=255"},
        {bytes({PACKET_CHANGE_WEAPON, 2, 1}), "PacketChangeWeapon id=2 value=1"},
        {bytes({PACKET_MAP_CACHED, 1}), "PacketMapCached cached=1"},
        {bytes({PACKET_CHALLENGE_REPLY, 0xDE, 0xAD, 0x01}), "PacketChallengeReply bytes=DEAD01"},
        {version, "PacketVersionReply client=0x51 version=0.1.5 platform=\"Linux\""},
        {bytes({PACKET_EXTENSION_INFO, 2, 0x00, 1, 0xC0, 1}),
         "PacketExtensionInfo count=2 entries=0x00:1,0xC0:1"},
        // What the describer cannot read, and what no client sends.
        {bytes({PACKET_BLOCK_EDIT, 1, 2, 3}), "short id=13 length=3 bytes=010203"},
        {bytes({PACKET_MAP_CACHED}), "short id=31 length=0 bytes="},
        {bytes({PACKET_EXTENSION_INFO, 3, 0x00, 1}), "short id=60 length=3 bytes=030001"},
        {bytes({PACKET_MAP_CHUNK, 0xAB}), "unknown id=19 length=1 bytes=AB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(describe(MESSAGE_TO_SERVER, c.message), c.line);
    }
}

TEST(MessageTables, LongAndHostileMessagesStayOneBoundedLine) {
    // Sixty bytes of payload: the hex stops at forty.
    std::vector<uint8_t> unknown(61, 0xEE);
    // One byte becomes the id, leaving 60 of payload. The line still reports length=60, while the
    // hex shows 40 bytes, which is 80 digits.
    unknown[0] = 250;
    std::string line = describe(MESSAGE_TO_SERVER, unknown);
    EXPECT_EQ(line, "unknown id=250 length=60 bytes=" + std::string(80, 'E'));
    // A chat line of control characters takes four characters each, unbroken.
    std::vector<uint8_t> chat(3 + PACKET_CHAT_MAX + 40, 0x01);
    // The text is 40 bytes longer than PACKET_CHAT_MAX and contains no zero byte, so the describer
    // has to stop by length and not by looking for a terminator.
    chat[0] = PACKET_CHAT;
    chat[1] = chat[2] = 0;
    line = describe(MESSAGE_TO_SERVER, chat);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_NE(line.find(R"(text="\x01\x01)"), std::string::npos);
    // A full extension list fits, and so does a room of one byte.
    std::vector<uint8_t> extensions(2 + 2 * 255, 0xFF);
    // Only the id is overwritten. The 0xFF fill then serves as the count, 255, and as 255 pairs
    // that each read 0xFF:255, which is exactly the payload that count calls for.
    extensions[0] = PACKET_EXTENSION_INFO;
    line = describe(MESSAGE_TO_SERVER, extensions);
    // rfind with position 0 can match only at the start, so this is a prefix test; the tail of the
    // long line is left unchecked.
    EXPECT_EQ(line.rfind("PacketExtensionInfo count=255 entries=0xFF:255,0xFF:255", 0), 0u);
    char one[1];
    // One byte has room for the terminator alone, so the result is an empty string and length 0.
    EXPECT_EQ(message_describe(MESSAGE_TO_SERVER, extensions.data(), extensions.size(), one, sizeof one), 0u);
    EXPECT_EQ(one[0], '\0');
}

TEST(MessageTables, ServerMessagesAreDescribedWithTheirFields) {
    // Zeroed first, so fields not set below have known values: team 2's colour prints as 000000,
    // and the four bytes of "Blue" are followed by a zero that ends the name.
    PacketStateData state = {};
    state.player_id = 3;
    state.fog_red = 0x80;
    state.team_1_blue = 0xFF;
    std::memcpy(state.team_1_name, "Blue", 4);
    std::memcpy(state.team_2_name, "Greenhorns", 10); // ten long: no terminator
    state.gamemode = GAME_MODE_TC;
    // Sized for the long form, with the encoder writing just past the id byte. The cases below
    // also send a bare four-byte size, which is accepted and logged alone, and five bytes, which
    // fit neither form and are short.
    std::vector<uint8_t> map_start(1 + sizeof(PacketMapStartLong));
    PacketMapStart start = {1234, 0xCAFEF00D, "hallway", true};
    map_start[0] = PACKET_MAP_START;
    packet_map_start_encode(start, map_start.data() + 1);
    struct Case {
        std::vector<uint8_t> message;
        const char* line;
    };
    // The update message has 48 payload bytes and must report two entries, so an indexed entry
    // takes 24. PACKET_CHANGE_TEAM is known only towards the server, so here the same id is
    // unknown.
    const Case cases[] = {
        {bytes({PACKET_HEALTH, 90, 1, 0, 0, 0, 0, 0, 0, 0, 0}),
         "PacketHealth health=90 type=1 source=0.000,0.000"},
        {message(PACKET_STATE_DATA, state),
         R"(PacketStateData id=3 fog=800000 team_1=0000FF "Blue" team_2=000000 "Greenhorns" mode=1 mode_bytes=0)"},
        {map_start, R"(PacketMapStart size=1234 crc32=CAFEF00D name="hallway")"},
        {bytes({PACKET_MAP_START, 0x10, 0, 0, 0}), "PacketMapStart size=16"},
        {bytes({PACKET_MAP_START, 0x10, 0, 0, 0, 0}), "short id=18 length=5 bytes=1000000000"},
        {bytes({PACKET_KILL, 1, 2, KILL_HEADSHOT, 5}), "PacketKill id=1 killer=2 type=1 respawn=5"},
        {std::vector<uint8_t>(1 + 48, PACKET_PLAYER_UPDATES),
         "PacketPlayerUpdates form=indexed entries=2 length=48"},
        {bytes({PACKET_CHANGE_TEAM, 1, 1}), "unknown id=29 length=2 bytes=0101"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(describe(MESSAGE_TO_CLIENT, c.message), c.line);
    }
}

TEST(MessageTables, ValueChecksRefuseWhatNoPlayerCanSend) {
    // Every ordered comparison with NaN is false, so a check that only asks whether a value lies
    // below the minimum or above the maximum would let it through.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::vector<uint8_t> message;
        MessageVerdict verdict;
        const char* why;
    };
    // Cases sit on both sides of each limit. Positions -64 and 576 are still valid while -64.5 is
    // refused; a direction of length 2 passes and one of length 3 does not. A list shorter than
    // its count gets MESSAGE_SHORT, a different verdict from a bad value.
    const Case cases[] = {
        {message(PACKET_POSITION, PacketPosition{-64, 576, 30}), MESSAGE_VALID, ""},
        {message(PACKET_POSITION, PacketPosition{-64.5f, 10, 10}), MESSAGE_REFUSED,
         "position (-64.5, 10, 10) outside the world ignored"},
        {message(PACKET_POSITION, PacketPosition{nan, 10, 10}), MESSAGE_REFUSED,
         "position (nan, 10, 10) outside the world ignored"},
        {message(PACKET_ORIENTATION, PacketOrientation{0, 0, -2}), MESSAGE_VALID, ""},
        {message(PACKET_ORIENTATION, PacketOrientation{0, 3, 0}), MESSAGE_REFUSED,
         "orientation (0, 3, 0) is no direction, ignored"},
        {bytes({PACKET_SET_TOOL, 0, TOOL_GRENADE}), MESSAGE_VALID, ""},
        {bytes({PACKET_SET_TOOL, 0, 4}), MESSAGE_REFUSED, "tool 4 does not exist"},
        {bytes({PACKET_CHANGE_TEAM, 0, TEAM_SPECTATOR}), MESSAGE_VALID, ""},
        {bytes({PACKET_CHANGE_TEAM, 0, 2}), MESSAGE_REFUSED, "team 2 does not exist"},
        {bytes({PACKET_CHANGE_WEAPON, 0, WEAPON_SHOTGUN}), MESSAGE_VALID, ""},
        {bytes({PACKET_CHANGE_WEAPON, 0, 3}), MESSAGE_REFUSED, "weapon 3 does not exist"},
        {bytes({PACKET_EXTENSION_INFO, 1, 0xC0, 1}), MESSAGE_VALID, ""},
        {bytes({PACKET_EXTENSION_INFO, 2, 0xC0, 1}), MESSAGE_SHORT,
         "extension list shorter than its count, dropped"},
        {bytes({PACKET_CHAT, 0, 9, 'x', 0}), MESSAGE_VALID, ""}, // no check: the server rewrites the type
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const MessageSpec* spec = message_find(MESSAGE_TO_SERVER, c.message[0]);
        ASSERT_NE(spec, nullptr);
        // Starts empty because valid cases expect an empty reason: a check that accepts a message
        // must leave no text behind.
        char why[128] = "";
        // The check receives the payload without the id byte, which has already been used to pick
        // the spec.
        std::span<const uint8_t> payload(c.message.data() + 1, c.message.size() - 1);
        EXPECT_EQ(message_check(*spec, payload, why, sizeof why), c.verdict);
        EXPECT_STREQ(why, c.why);
    }
}

TEST(MessageTables, EachGreetingAnswerIsTakenAtItsOwnStage) {
    struct Case {
        uint8_t id;
        JoinStage stage;
        bool taken;
    };
    // Most ids are paired with a stage that takes them and one that does not, so a rule that
    // always says yes or always says no would fail.
    const Case cases[] = {
        {PACKET_CHALLENGE_REPLY, JOIN_STAGE_CHALLENGED, true},
        {PACKET_CHALLENGE_REPLY, JOIN_STAGE_IN_GAME, false},
        {PACKET_MAP_CACHED, JOIN_STAGE_MAP_OFFERED, true},
        {PACKET_MAP_CACHED, JOIN_STAGE_JOINING, false},
        {PACKET_PLAYER_INFO, JOIN_STAGE_JOINING, true},
        {PACKET_PLAYER_INFO, JOIN_STAGE_IN_GAME, false},
        {PACKET_BLOCK_EDIT, JOIN_STAGE_JOINING, false},
        {PACKET_BLOCK_EDIT, JOIN_STAGE_IN_GAME, true},
        {PACKET_VERSION_REPLY, JOIN_STAGE_CHALLENGED, true},
        {PACKET_EXTENSION_INFO, JOIN_STAGE_IN_GAME, true},
        {PACKET_EXTENSION_INFO, JOIN_STAGE_FREE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.id));
        // A second trace is needed because ids repeat in the table; the id and stage together
        // identify the failing case.
        SCOPED_TRACE(int(c.stage));
        // The lookup result is dereferenced unchecked, so each id added to the cases must exist in
        // the client-to-server table.
        EXPECT_EQ(message_taken_at(*message_find(MESSAGE_TO_SERVER, c.id), c.stage), c.taken);
    }
}
