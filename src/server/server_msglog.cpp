// The message log of the scripted mode: every message a client sends,
// decoded, one line each ("<seconds> player <id> <name> <fields>"), so that
// tests can check what the client said without speaking ENet themselves.
#include "server_msglog.h"

#include "server_link.h"

#include <cstring>

static void hex(const uint8_t* data, size_t length, char* out, size_t room) {
    size_t used = 0;
    out[0] = '\0';
    for (size_t i = 0; i < length && used + 3 < room; i++) {
        used += snprintf(out + used, room - used, "%02X", data[i]);
    }
}

// Texts go into the log quoted, with quotes, backslashes and control
// characters escaped, so one message is always one line.
static const char* quote(const char* text, char* out, size_t room) {
    size_t used = 0;
    for (const char* c = text; *c != '\0' && used + 5 < room; c++) {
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

void server_log_message(Server* server, int player, const uint8_t* data, size_t length) {
    if (server->message_log == nullptr) {
        return;
    }
    uint8_t type = data[0];
    std::span<const uint8_t> payload(data + 1, length - 1);
    char raw[96];
    char text[PACKET_CHAT_MAX * 4 + 8];
    hex(payload.data(), std::min<size_t>(payload.size(), 40), raw, sizeof raw);
    switch (type) {
    case PACKET_POSITION:
    case PACKET_ORIENTATION: {
        PacketPosition m;
        if (packet_decode(payload, &m)) {
            server_message_log(server, "player %d %s x=%.3f y=%.3f z=%.3f", player,
                               type == PACKET_POSITION ? "PacketPosition" : "PacketOrientation", m.x, m.y,
                               m.z);
            return;
        }
        break;
    }
    case PACKET_INPUT_KEYS: {
        PacketInputKeys m;
        if (packet_decode(payload, &m)) {
            server_message_log(server, "player %d PacketInputKeys id=%u keys=0x%02X", player, m.player_id,
                               m.keys);
            return;
        }
        break;
    }
    case PACKET_WEAPON_BUTTONS: {
        PacketWeaponButtons m;
        if (packet_decode(payload, &m)) {
            server_message_log(server, "player %d PacketWeaponButtons id=%u buttons=0x%02X", player,
                               m.player_id, m.buttons);
            return;
        }
        break;
    }
    case PACKET_HIT: {
        PacketHit m;
        if (packet_decode(payload, &m)) {
            server_message_log(server, "player %d PacketHit victim=%u type=%u", player, m.player_id,
                               m.hit_type);
            return;
        }
        break;
    }
    case PACKET_GRENADE: {
        PacketGrenade m;
        if (packet_decode(payload, &m)) {
            server_message_log(
                server,
                "player %d PacketGrenade id=%u fuse=%.3f x=%.3f y=%.3f z=%.3f vx=%.3f vy=%.3f vz=%.3f",
                player, m.player_id, m.fuse_length, m.x, m.y, m.z, m.vx, m.vy, m.vz);
            return;
        }
        break;
    }
    case PACKET_SET_TOOL: {
        PacketSetTool m;
        if (packet_decode(payload, &m)) {
            server_message_log(server, "player %d PacketSetTool id=%u tool=%u", player, m.player_id, m.tool);
            return;
        }
        break;
    }
    case PACKET_SET_COLOR: {
        PacketSetColor m;
        if (packet_decode(payload, &m)) {
            server_message_log(server, "player %d PacketSetColor id=%u color=%02X%02X%02X", player,
                               m.player_id, m.red, m.green, m.blue);
            return;
        }
        break;
    }
    case PACKET_PLAYER_INFO: {
        PacketPlayerInfo m;
        if (packet_player_info_decode(payload, &m)) {
            server_message_log(
                server,
                "player %d PacketPlayerInfo id=%u team=%u weapon=%u tool=%u color=%02X%02X%02X "
                "name=\"%s\"",
                player, m.head.player_id, m.head.team, m.head.weapon, m.head.tool, m.head.red, m.head.green,
                m.head.blue, quote(m.name, text, sizeof text));
            return;
        }
        break;
    }
    case PACKET_BLOCK_EDIT: {
        PacketBlockEdit m;
        if (packet_decode(payload, &m)) {
            server_message_log(server, "player %d PacketBlockEdit id=%u action=%u x=%d y=%d z=%d", player,
                               m.player_id, m.action, m.x, m.y, m.z);
            return;
        }
        break;
    }
    case PACKET_BLOCK_LINE: {
        PacketBlockLine m;
        if (packet_decode(payload, &m)) {
            server_message_log(server, "player %d PacketBlockLine id=%u start=%d,%d,%d end=%d,%d,%d", player,
                               m.player_id, m.sx, m.sy, m.sz, m.ex, m.ey, m.ez);
            return;
        }
        break;
    }
    case PACKET_CHAT: {
        PacketChat m;
        if (packet_chat_decode(payload, &m)) {
            server_message_log(server, "player %d PacketChat id=%u type=%u text=\"%s\"", player,
                               m.head.player_id, m.head.chat_type, quote(m.text, text, sizeof text));
            return;
        }
        break;
    }
    case PACKET_RELOAD: {
        PacketReload m;
        if (packet_decode(payload, &m)) {
            server_message_log(server, "player %d PacketReload id=%u ammo=%u reserve=%u", player, m.player_id,
                               m.ammo, m.reserve);
            return;
        }
        break;
    }
    case PACKET_CHANGE_TEAM:
    case PACKET_CHANGE_WEAPON: {
        PacketChangeTeam m;
        if (packet_decode(payload, &m)) {
            server_message_log(server, "player %d %s id=%u value=%u", player,
                               type == PACKET_CHANGE_TEAM ? "PacketChangeTeam" : "PacketChangeWeapon",
                               m.player_id, m.team);
            return;
        }
        break;
    }
    case PACKET_MAP_CACHED: {
        PacketMapCached m;
        if (packet_decode(payload, &m)) {
            server_message_log(server, "player %d PacketMapCached cached=%u", player, m.cached);
            return;
        }
        break;
    }
    case PACKET_CHALLENGE_REPLY:
        server_message_log(server, "player %d PacketChallengeReply bytes=%s", player, raw);
        return;
    case PACKET_VERSION_REPLY: {
        PacketVersionReplyHead head;
        if (packet_decode(payload, &head)) {
            char platform[64] = "";
            packet_text_copy(platform, sizeof platform, payload.data() + 4, payload.size() - 4);
            server_message_log(
                server, "player %d PacketVersionReply client=0x%02X version=%u.%u.%u platform=\"%s\"", player,
                head.client, head.major, head.minor, head.patch, quote(platform, text, sizeof text));
            return;
        }
        break;
    }
    case PACKET_EXTENSION_INFO: {
        PacketExtensionInfo m;
        if (packet_extension_info_decode(payload, &m)) {
            char list[1024] = "";
            size_t used = 0;
            for (int i = 0; i < m.count && used + 12 < sizeof list; i++) {
                used += snprintf(list + used, sizeof list - used, "%s0x%02X:%u", i ? "," : "",
                                 m.entries[i].id, m.entries[i].version);
            }
            server_message_log(server, "player %d PacketExtensionInfo count=%u entries=%s", player, m.count,
                               list);
            return;
        }
        break;
    }
    default:
        server_message_log(server, "player %d unknown id=%u length=%zu bytes=%s", player, type,
                           payload.size(), raw);
        return;
    }
    server_message_log(server, "player %d short id=%u length=%zu bytes=%s", player, type, payload.size(),
                       raw);
}
