// The describers and value checks of the message tables. A describer decodes
// its message the way its receiver does and writes the fields one line of a
// message log shows; texts are quoted with quotes, backslashes and control
// characters escaped, so one message is always one line.
#include "shared/protocol/describe.h"

#include "shared/protocol/packets.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

// Writes a formatted text into out; always true, so describers end with it.
__attribute__((format(printf, 3, 4))) static bool put(char* out, size_t room, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The text is cut to fit room and still ends in a zero byte. The result is ignored, so a line
    // that was cut counts as described.
    vsnprintf(out, room, format, args);
    va_end(args);
    return true;
}

// The hex of the first 40 bytes at most.
static void hex(std::span<const uint8_t> payload, char* out, size_t room) {
    size_t length = std::min<size_t>(payload.size(), 40);
    size_t used = 0;
    // Ends the text up front, so an empty payload gives an empty string and not whatever the
    // buffer held.
    out[0] = '\0';
    // Two digits and the zero byte must fit before each write. That way snprintf never cuts, and
    // its result is really the number of characters added.
    for (size_t i = 0; i < length && used + 3 < room; i++) {
        used += snprintf(out + used, room - used, "%02X", payload[i]);
    }
}

// Escapes text into out without adding the surrounding quotes; those stand in the callers'
// formats. It returns out so that the call can be an argument of put, and out must therefore live
// until put is done.
static const char* quote(const char* text, char* out, size_t room) {
    size_t used = 0;
    // The longest escape takes four characters and the zero byte one more. Stopping here drops the
    // rest of a long text but never leaves half an escape.
    for (const char* c = text; *c != '\0' && used + 5 < room; c++) {
        // As a plain char, a byte from 0x80 up could be negative and be taken for a control
        // character. Such bytes are copied as they are; a newline becomes \x0A.
        unsigned char u = static_cast<unsigned char>(*c);
        if (u == '"' || u == '\\') {
            out[used++] = '\\';
            out[used++] = *c;
        } else if (u < 32 || u == 127) {
            used += snprintf(out + used, room - used, "\\x%02X", u);
        } else {
            out[used++] = *c;
        }
    }
    out[used] = '\0';
    return out;
}

// Room for a quoted chat line: every character may take four.
constexpr size_t QUOTED_MAX = PACKET_CHAT_MAX * 4 + 8;
// Room for the hex of 40 bytes.
constexpr size_t HEX_MAX = 96;

// The pattern of the simple describers: when the decode fails, && skips put, the result is false
// and out is left untouched. The values are not checked for range here, so the log shows a NaN or
// a far-off position as it came.
bool describe_xyz(std::span<const uint8_t> payload, char* out, size_t room) {
    PacketPosition m;
    return packet_decode(payload, &m) && put(out, room, "x=%.3f y=%.3f z=%.3f", m.x, m.y, m.z);
}

bool describe_input_keys(std::span<const uint8_t> payload, char* out, size_t room) {
    PacketInputKeys m;
    // Hex, because the keys are bits that can be set together: 0x05 is the first and the third.
    return packet_decode(payload, &m) && put(out, room, "id=%u keys=0x%02X", m.player_id, m.keys);
}

bool describe_weapon_buttons(std::span<const uint8_t> payload, char* out, size_t room) {
    PacketWeaponButtons m;
    return packet_decode(payload, &m) && put(out, room, "id=%u buttons=0x%02X", m.player_id, m.buttons);
}

bool describe_hit(std::span<const uint8_t> payload, char* out, size_t room) {
    PacketHit m;
    return packet_decode(payload, &m) && put(out, room, "victim=%u type=%u", m.player_id, m.hit_type);
}

bool describe_grenade(std::span<const uint8_t> payload, char* out, size_t room) {
    PacketGrenade m;
    return packet_decode(payload, &m) &&
           put(out, room, "id=%u fuse=%.3f x=%.3f y=%.3f z=%.3f vx=%.3f vy=%.3f vz=%.3f", m.player_id,
               m.fuse_length, m.x, m.y, m.z, m.vx, m.vy, m.vz);
}

bool describe_set_tool(std::span<const uint8_t> payload, char* out, size_t room) {
    PacketSetTool m;
    return packet_decode(payload, &m) && put(out, room, "id=%u tool=%u", m.player_id, m.tool);
}

// Colours are printed as red, green, blue with two hex digits each, whatever order the packet
// keeps them in: red 255, green 128, blue 0 gives FF8000.
bool describe_set_color(std::span<const uint8_t> payload, char* out, size_t room) {
    PacketSetColor m;
    return packet_decode(payload, &m) &&
           put(out, room, "id=%u color=%02X%02X%02X", m.player_id, m.red, m.green, m.blue);
}

// Leaves out the kills that the same packet carries; describe_player_info_kills is the variant
// that shows them.
bool describe_player_info(std::span<const uint8_t> payload, char* out, size_t room) {
    PacketPlayerInfo m;
    char text[QUOTED_MAX];
    return packet_player_info_decode(payload, &m) &&
           put(out, room, "id=%u team=%u weapon=%u tool=%u color=%02X%02X%02X name=\"%s\"", m.head.player_id,
               m.head.team, m.head.weapon, m.head.tool, m.head.red, m.head.green, m.head.blue,
               quote(m.name, text, sizeof text));
}

// The action stays a bare number, and an unknown one is printed like any other, since a describer
// fails only when the decode does.
bool describe_block_edit(std::span<const uint8_t> payload, char* out, size_t room) {
    PacketBlockEdit m;
    return packet_decode(payload, &m) &&
           put(out, room, "id=%u action=%u x=%d y=%d z=%d", m.player_id, m.action, m.x, m.y, m.z);
}

bool describe_block_line(std::span<const uint8_t> payload, char* out, size_t room) {
    PacketBlockLine m;
    return packet_decode(payload, &m) && put(out, room, "id=%u start=%d,%d,%d end=%d,%d,%d", m.player_id,
                                             m.sx, m.sy, m.sz, m.ex, m.ey, m.ez);
}

// Chat is free text, so the quoting matters most here: a message say "hi" is logged as say \"hi\",
// and a line break inside it cannot start a second log line.
bool describe_chat(std::span<const uint8_t> payload, char* out, size_t room) {
    PacketChat m;
    char text[QUOTED_MAX];
    return packet_chat_decode(payload, &m) && put(out, room, "id=%u type=%u text=\"%s\"", m.head.player_id,
                                                  m.head.chat_type, quote(m.text, text, sizeof text));
}

bool describe_reload(std::span<const uint8_t> payload, char* out, size_t room) {
    PacketReload m;
    return packet_decode(payload, &m) &&
           put(out, room, "id=%u ammo=%u reserve=%u", m.player_id, m.ammo, m.reserve);
}

// Both changes carry a player and one value (a team or a weapon).
bool describe_change(std::span<const uint8_t> payload, char* out, size_t room) {
    // Either message is decoded as a team change, so m.team may really hold a weapon, hence the
    // neutral label. This works only while both packets keep the same layout.
    PacketChangeTeam m;
    return packet_decode(payload, &m) && put(out, room, "id=%u value=%u", m.player_id, m.team);
}

bool describe_map_cached(std::span<const uint8_t> payload, char* out, size_t room) {
    PacketMapCached m;
    return packet_decode(payload, &m) && put(out, room, "cached=%u", m.cached);
}

// Cannot fail, as nothing is decoded. The line does not tell whether bytes after the fortieth were
// left out; describe_length_and_bytes adds the length for that.
bool describe_bytes(std::span<const uint8_t> payload, char* out, size_t room) {
    char raw[HEX_MAX];
    hex(payload, raw, sizeof raw);
    return put(out, room, "bytes=%s", raw);
}

bool describe_version_reply(std::span<const uint8_t> payload, char* out, size_t room) {
    PacketVersionReplyHead head;
    // The head has to decode before the platform text is looked for: the size subtraction below
    // needs at least sizeof head bytes, or it would wrap to a huge number.
    if (!packet_decode(payload, &head)) {
        return false;
    }
    char platform[64] = "";
    char text[QUOTED_MAX];
    // Whatever follows the fixed head is the platform text; its length is given only by the size
    // of the payload.
    size_t skip = sizeof head;
    packet_text_copy(platform, sizeof platform, payload.data() + skip, payload.size() - skip);
    return put(out, room, "client=0x%02X version=%u.%u.%u platform=\"%s\"", head.client, head.major,
               head.minor, head.patch, quote(platform, text, sizeof text));
}

bool describe_extension_info(std::span<const uint8_t> payload, char* out, size_t room) {
    PacketExtensionInfo m;
    if (!packet_extension_info_decode(payload, &m)) {
        return false;
    }
    char list[1024] = "";
    size_t used = 0;
    // Keeps 12 bytes free for the next entry; one like ",0x02:255" takes nine and the zero byte.
    // Should the list stop early, count below still shows the full number.
    for (int i = 0; i < m.count && used + 12 < sizeof list; i++) {
        // The comma goes before each entry but the first, so two entries read "0x01:1,0x02:3".
        used += snprintf(list + used, sizeof list - used, "%s0x%02X:%u", i ? "," : "", m.entries[i].id,
                         m.entries[i].version);
    }
    return put(out, room, "count=%u entries=%s", m.count, list);
}

bool describe_length_and_bytes(std::span<const uint8_t> payload, char* out, size_t room) {
    char raw[HEX_MAX];
    hex(payload, raw, sizeof raw);
    // The length is that of the whole payload while the hex stops at 40 bytes: a payload of 100
    // bytes prints length=100 and 80 digits.
    return put(out, room, "length=%zu bytes=%s", payload.size(), raw);
}

bool describe_player_updates(std::span<const uint8_t> payload, char* out, size_t room) {
    // The form doubles as the size of one entry in bytes, 24 or 25, and is worked out from the
    // payload's length alone.
    int form = packet_player_updates_form(payload.size());
    const char* name = form == 24 ? "indexed" : form == 25 ? "addressed" : "none";
    // A form of 0 must not reach the division, so it is tested first and gives 0 entries. With
    // form 24, a payload of 768 bytes holds 32. Entries are counted, not decoded, and the
    // describer succeeds for any length.
    return put(out, room, "form=%s entries=%zu length=%zu", name, form ? payload.size() / size_t(form) : 0,
               payload.size());
}

bool describe_health(std::span<const uint8_t> payload, char* out, size_t room) {
    PacketHealth m;
    return packet_decode(payload, &m) &&
           put(out, room, "health=%u type=%u source=%.3f,%.3f", m.health, m.type, m.source_x, m.source_y);
}

// Decodes just like describe_player_info and adds the kills, so a change to one of the two formats
// usually belongs in the other as well.
bool describe_player_info_kills(std::span<const uint8_t> payload, char* out, size_t room) {
    PacketPlayerInfo m;
    char text[QUOTED_MAX];
    return packet_player_info_decode(payload, &m) &&
           put(out, room, "id=%u team=%u weapon=%u tool=%u kills=%u color=%02X%02X%02X name=\"%s\"",
               m.head.player_id, m.head.team, m.head.weapon, m.head.tool, m.head.kills, m.head.red,
               m.head.green, m.head.blue, quote(m.name, text, sizeof text));
}

bool describe_object_position(std::span<const uint8_t> payload, char* out, size_t room) {
    PacketObjectPosition m;
    return packet_decode(payload, &m) &&
           put(out, room, "object=%u team=%u x=%.3f y=%.3f z=%.3f", m.object_id, m.team, m.x, m.y, m.z);
}

// The fixed head and the name behind it are decoded in one call, so a message the decoder refuses
// prints nothing, not even the head.
bool describe_spawn_player(std::span<const uint8_t> payload, char* out, size_t room) {
    PacketSpawnPlayer m;
    char text[QUOTED_MAX];
    return packet_spawn_player_decode(payload, &m) &&
           put(out, room, "id=%u weapon=%u team=%u x=%.3f y=%.3f z=%.3f name=\"%s\"", m.head.player_id,
               m.head.weapon, m.head.team, m.head.x, m.head.y, m.head.z, quote(m.name, text, sizeof text));
}

// The head only: a receiver reads the mode data when it is all there.
bool describe_state_data(std::span<const uint8_t> payload, char* out, size_t room) {
    PacketStateData m;
    if (!packet_decode(payload, &m)) {
        return false;
    }
    char team_1[11], team_2[11];
    // Each name has at most ten characters before its zero byte. Escaped they take 40 at most,
    // which quote fits into 48 without cutting. Each team needs a buffer of its own because both
    // results are used in the same put.
    char quoted_1[48], quoted_2[48];
    packet_text_copy(team_1, sizeof team_1, reinterpret_cast<const uint8_t*>(m.team_1_name),
                     sizeof m.team_1_name);
    packet_text_copy(team_2, sizeof team_2, reinterpret_cast<const uint8_t*>(m.team_2_name),
                     sizeof m.team_2_name);
    // mode_bytes is what remains of the payload after the fixed head. The mode data itself is not
    // decoded, so a short one shows only in this number.
    return put(out, room,
               "id=%u fog=%02X%02X%02X team_1=%02X%02X%02X \"%s\" team_2=%02X%02X%02X \"%s\" mode=%u "
               "mode_bytes=%zu",
               m.player_id, m.fog_red, m.fog_green, m.fog_blue, m.team_1_red, m.team_1_green, m.team_1_blue,
               quote(team_1, quoted_1, sizeof quoted_1), m.team_2_red, m.team_2_green, m.team_2_blue,
               quote(team_2, quoted_2, sizeof quoted_2), m.gamemode, payload.size() - sizeof m);
}

bool describe_kill(std::span<const uint8_t> payload, char* out, size_t room) {
    PacketKill m;
    return packet_decode(payload, &m) && put(out, room, "id=%u killer=%u type=%u respawn=%u", m.player_id,
                                             m.killer_id, m.kill_type, m.respawn_time);
}

bool describe_map_start(std::span<const uint8_t> payload, char* out, size_t room) {
    PacketMapStart m;
    if (!packet_map_start_decode(payload, &m)) {
        return false;
    }
    // The short form carries the map size alone. The checksum and the name are read only when the
    // decoder reports the long form.
    if (!m.long_form) {
        return put(out, room, "size=%u", m.map_size);
    }
    char text[QUOTED_MAX];
    return put(out, room, "size=%u crc32=%08X name=\"%s\"", m.map_size, m.crc32,
               quote(m.map_name, text, sizeof text));
}

// Prints a lone player id, decoded through PacketPlayerLeft; a message described this way must
// have that packet's layout.
bool describe_player_id(std::span<const uint8_t> payload, char* out, size_t room) {
    PacketPlayerLeft m;
    return packet_decode(payload, &m) && put(out, room, "id=%u", m.player_id);
}

bool describe_territory_captured(std::span<const uint8_t> payload, char* out, size_t room) {
    PacketTerritoryCaptured m;
    return packet_decode(payload, &m) &&
           put(out, room, "territory=%u winning=%u team=%u", m.territory, m.winning, m.team);
}

bool describe_capture_progress(std::span<const uint8_t> payload, char* out, size_t room) {
    // The rate is printed as signed, unlike the other whole numbers on this line, so a negative
    // one shows with its minus sign.
    PacketCaptureProgress m;
    return packet_decode(payload, &m) && put(out, room, "territory=%u team=%u rate=%d progress=%.3f",
                                             m.territory, m.team, m.rate, m.progress);
}

bool describe_intel_captured(std::span<const uint8_t> payload, char* out, size_t room) {
    PacketIntelCaptured m;
    return packet_decode(payload, &m) && put(out, room, "id=%u winning=%u", m.player_id, m.winning);
}

bool describe_intel_dropped(std::span<const uint8_t> payload, char* out, size_t room) {
    PacketIntelDropped m;
    return packet_decode(payload, &m) &&
           put(out, room, "id=%u x=%.3f y=%.3f z=%.3f", m.player_id, m.x, m.y, m.z);
}

bool describe_fog_color(std::span<const uint8_t> payload, char* out, size_t room) {
    PacketFogColor m;
    return packet_decode(payload, &m) && put(out, room, "color=%02X%02X%02X", m.red, m.green, m.blue);
}

// Labels its value as a weapon, where describe_change prints the same kind of message with the
// neutral value=.
bool describe_change_weapon(std::span<const uint8_t> payload, char* out, size_t room) {
    PacketChangeWeapon m;
    return packet_decode(payload, &m) && put(out, room, "id=%u weapon=%u", m.player_id, m.weapon);
}

bool describe_player_stats(std::span<const uint8_t> payload, char* out, size_t room) {
    PacketPlayerStats m;
    return packet_decode(payload, &m) &&
           put(out, room, "type=%u id=%u health=%u blocks=%u grenades=%u ammo=%u reserve=%u score=%u", m.type,
               m.player_id, m.health, m.blocks, m.grenades, m.ammo, m.reserve, m.score);
}

// The value checks. Their texts follow "player <id>: " in the server's
// warnings.

static bool finite3(const float v[3], float low, float high) {
    for (int i = 0; i < 3; i++) {
        // NaN needs the isfinite test, since it is neither below low nor above high and would pass
        // both comparisons. The bounds themselves are allowed.
        if (!std::isfinite(v[i]) || v[i] < low || v[i] > high) {
            return false;
        }
    }
    return true;
}

// Writes why and gives the verdict, so checks end with it.
__attribute__((format(printf, 4, 5))) static MessageVerdict refuse(MessageVerdict verdict, char* why,
                                                                   size_t room, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Cut to room like the text of put. The checks write why only through here, so it is left
    // untouched when a message is valid.
    vsnprintf(why, room, format, args);
    va_end(args);
    return verdict;
}

// A position a little outside the 512 x 512 x 64 world still counts (a body
// at the edge, a fall below the water); beyond that it is no position.
MessageVerdict check_position(std::span<const uint8_t> payload, char* why, size_t room) {
    // The result of the decode is not looked at; zeroing m keeps its fields defined whatever the
    // decode returns. The checks below that start with m{} do the same.
    PacketPosition m{};
    packet_decode(payload, &m);
    const float v[3] = {m.x, m.y, m.z};
    // The range is 64 blocks beyond 0 and 512, the horizontal size, and serves all three axes: -64
    // and 576 pass, 576.5 does not, and z may go just as far.
    if (finite3(v, -64.0f, 576.0f)) {
        return MESSAGE_VALID;
    }
    // %g keeps extreme values short, such as 1e+30, and prints NaN and infinity as words, so the
    // warning stays readable for the very values that are refused.
    return refuse(MESSAGE_REFUSED, why, room, "position (%g, %g, %g) outside the world ignored", v[0], v[1],
                  v[2]);
}

// A direction's parts lie within [-1, 1]; some slack for rounding.
MessageVerdict check_orientation(std::span<const uint8_t> payload, char* why, size_t room) {
    PacketOrientation m{};
    packet_decode(payload, &m);
    const float v[3] = {m.x, m.y, m.z};
    // Each part is tested by itself and the length of the vector is not, so one that is not of
    // unit length can pass. Code that needs a unit vector must not take this check for proof of
    // one.
    if (finite3(v, -2.0f, 2.0f)) {
        return MESSAGE_VALID;
    }
    return refuse(MESSAGE_REFUSED, why, room, "orientation (%g, %g, %g) is no direction, ignored", v[0], v[1],
                  v[2]);
}

MessageVerdict check_set_tool(std::span<const uint8_t> payload, char* why, size_t room) {
    PacketSetTool m{};
    packet_decode(payload, &m);
    // Takes TOOL_GRENADE for the highest tool number. A tool added after it is refused until this
    // bound is moved.
    if (m.tool <= TOOL_GRENADE) {
        return MESSAGE_VALID;
    }
    return refuse(MESSAGE_REFUSED, why, room, "tool %u does not exist", m.tool);
}

MessageVerdict check_change_team(std::span<const uint8_t> payload, char* why, size_t room) {
    PacketChangeTeam m{};
    packet_decode(payload, &m);
    // Compared with each known team and not with an upper bound, so the three values need not lie
    // next to each other. A new team has to be added here by hand.
    if (m.team == TEAM_1 || m.team == TEAM_2 || m.team == TEAM_SPECTATOR) {
        return MESSAGE_VALID;
    }
    return refuse(MESSAGE_REFUSED, why, room, "team %u does not exist", m.team);
}

MessageVerdict check_change_weapon(std::span<const uint8_t> payload, char* why, size_t room) {
    PacketChangeWeapon m{};
    packet_decode(payload, &m);
    // As with the tools, WEAPON_SHOTGUN has to stay the highest weapon number for this bound to
    // hold.
    if (m.weapon <= WEAPON_SHOTGUN) {
        return MESSAGE_VALID;
    }
    return refuse(MESSAGE_REFUSED, why, room, "weapon %u does not exist", m.weapon);
}

// Here the decode is the check itself, so m needs no zeroing and its entries are not read. A
// failure is reported as MESSAGE_SHORT and not as MESSAGE_REFUSED, because it is the length that
// is wrong and not a value.
MessageVerdict check_extension_info(std::span<const uint8_t> payload, char* why, size_t room) {
    PacketExtensionInfo m;
    if (packet_extension_info_decode(payload, &m)) {
        return MESSAGE_VALID;
    }
    return refuse(MESSAGE_SHORT, why, room, "extension list shorter than its count, dropped");
}
