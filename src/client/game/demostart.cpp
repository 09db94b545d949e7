// A demo's opening made from the game as it stands (see demostart.h).
#include "game/demostart.h"

#include "game/gamestate.h"
#include "game/player.h"
#include "map/map.h"
#include "render/world.h"
#include "shared/log.h"
#include "shared/protocol/packets.h"
#include "shared/vxl.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Map pieces, the size the server streams them in.
constexpr size_t PIECE = 8192;

// Builds one message as the id byte followed by the payload, the shape in which it would be
// received. The copy lives only until emit returns. An empty payload skips memcpy, so a null
// pointer is fine with length 0.
bool emit_with_id(RecordEmit emit, uint8_t id, const uint8_t* payload, size_t length) {
    std::vector<uint8_t> message(length + 1);
    message[0] = id;
    if (length > 0) {
        memcpy(message.data() + 1, payload, length);
    }
    return emit(message.data(), message.size());
}

// `user` must be the byte vector that write_map passes through map_read and write_vxl. Returning
// true tells the writer to go on.
bool collect_bytes(const uint8_t* bytes, size_t length, void* user) {
    auto* out = static_cast<std::vector<uint8_t>*>(user);
    out->insert(out->end(), bytes, bytes + length);
    return true;
}

// Turns vxl_write's result into the yes or no that map_read's callback gives, with 0 or less as
// failure.
bool write_vxl(const VxlMap* map, void* user) {
    return vxl_write(map, collect_bytes, user) > 0;
}

// The current map, compressed as a server streams it, behind its map start.
bool write_map(RecordEmit emit) {
    std::vector<uint8_t> vxl;
    if (!map_read(write_vxl, &vxl)) {
        log_error("Demo: the map could not be written");
        return false;
    }
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
    if (!compressor) {
        FATAL_ALLOC("write_map");
    }
    // The buffer has the worst-case size for this input, so the packed map fits. libdeflate
    // reports output that does not fit as 0, which is tested below.
    std::vector<uint8_t> packed(libdeflate_zlib_compress_bound(compressor, vxl.size()));
    size_t size = libdeflate_zlib_compress(compressor, vxl.data(), vxl.size(), packed.data(), packed.size());
    // Freed before the result is tested, so both the failing and the normal path release it.
    libdeflate_free_compressor(compressor);
    if (size == 0) {
        log_error("Demo: the map could not be compressed");
        return false;
    }
    PacketMapStart start{};
    // The size is that of the compressed stream, while the checksum below covers the map before
    // compression.
    start.map_size = uint32_t(size);
    start.crc32 = libdeflate_crc32(0, vxl.data(), vxl.size());
    snprintf(start.map_name, sizeof start.map_name, "%s", "recorded");
    start.long_form = true;
    uint8_t head[80];
    // The encoder fills `head` and returns its length while the arguments are evaluated, so the
    // bytes are ready when emit_with_id runs.
    bool ok = emit_with_id(emit, PACKET_MAP_START, head, packet_map_start_encode(start, head));
    // The last piece is whatever remains: 20000 bytes go out as 8192, 8192 and 3616. A refused
    // emit clears `ok` and ends the loop.
    for (size_t offset = 0; ok && offset < size; offset += PIECE) {
        ok = emit_with_id(emit, PACKET_MAP_CHUNK, packed.data() + offset, std::min(PIECE, size - offset));
    }
    return ok;
}

// Adding 0.5 rounds to the nearest byte, as the cast alone would cut down: 0.5 gives 128. The
// clamp comes first so that the cast stays in range.
uint8_t colour_byte(float value) {
    return uint8_t(std::clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// The game state as the server announced it, brought up to date by what
// happened since (scores, intel, territories).
bool write_state(RecordEmit emit) {
    PacketStateDataFull state{};
    PacketStateData& h = state.head;
    h.player_id = local_player_id;
    h.fog_red = colour_byte(fog_color[0]);
    h.fog_green = colour_byte(fog_color[1]);
    h.fog_blue = colour_byte(fog_color[2]);
    h.team_1_red = game_state.teams[0].color[0];
    h.team_1_green = game_state.teams[0].color[1];
    h.team_1_blue = game_state.teams[0].color[2];
    h.team_2_red = game_state.teams[1].color[0];
    h.team_2_green = game_state.teams[1].color[1];
    h.team_2_blue = game_state.teams[1].color[2];
    // A name that fills the field is copied without a terminator; a shorter one is followed by the
    // zeros of the empty-braced state.
    memcpy(h.team_1_name, game_state.teams[0].name, strnlen(game_state.teams[0].name, sizeof h.team_1_name));
    memcpy(h.team_2_name, game_state.teams[1].name, strnlen(game_state.teams[1].name, sizeof h.team_2_name));
    h.gamemode = game_state.mode;
    if (game_state.mode == GAME_MODE_CTF) {
        state.ctf = game_state.data.ctf;
    } else {
        state.tc = game_state.data.tc;
    }
    uint8_t buffer[sizeof(PacketStateDataFull) + 16];
    return emit_with_id(emit, PACKET_STATE_DATA, buffer, packet_state_data_encode(state, buffer));
}

// Every other connected player, as a joining client hears of them.
bool write_players(RecordEmit emit) {
    for (int id = 0; id < PLAYERS_MAX; id++) {
        const Player& p = players[id];
        if (!p.connected || id == local_player_id) {
            continue;
        }
        PacketPlayerInfo info{};
        info.head.player_id = uint8_t(id);
        info.head.team = p.team;
        info.head.weapon = p.weapon;
        info.head.tool = p.held_item;
        // The wire field is unsigned, so a negative score is sent as 0 instead of wrapping to a
        // huge number.
        info.head.kills = uint32_t(std::max(p.score, 0));
        info.head.red = p.block_color[0];
        info.head.green = p.block_color[1];
        info.head.blue = p.block_color[2];
        // One byte less than the field is copied, so the zeroed structure always leaves a
        // terminator.
        memcpy(info.name, p.name, strnlen(p.name, sizeof info.name - 1));
        uint8_t buffer[64];
        if (!emit_with_id(emit, PACKET_PLAYER_INFO, buffer, packet_player_info_encode(info, buffer))) {
            return false;
        }
    }
    return true;
}

} // namespace

// The order is map, state, then players, and the first failure skips the rest. Messages emitted
// before a failure are not taken back.
bool demostart_write(RecordEmit emit) {
    return write_map(emit) && write_state(emit) && write_players(emit);
}
