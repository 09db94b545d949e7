// The describers and value checks of the message tables (messages.h). A
// describer serves every entry whose message has its layout, in either
// direction. Only the tables include this header.
#pragma once

#include "shared/protocol/messages.h"

// These declarations supply the function pointers stored in the rows of the two message tables. A
// describer is reached through message_describe, which hands it the payload without the id byte
// and falls back to a raw dump when it returns false. A check is reached through message_check,
// and rows without one hold null there. The describers must test the length themselves, because
// message_describe calls them without comparing against the row's minimum.
bool describe_xyz(std::span<const uint8_t> payload, char* out, size_t room);
bool describe_input_keys(std::span<const uint8_t> payload, char* out, size_t room);
bool describe_weapon_buttons(std::span<const uint8_t> payload, char* out, size_t room);
bool describe_hit(std::span<const uint8_t> payload, char* out, size_t room);
bool describe_grenade(std::span<const uint8_t> payload, char* out, size_t room);
bool describe_set_tool(std::span<const uint8_t> payload, char* out, size_t room);
bool describe_set_color(std::span<const uint8_t> payload, char* out, size_t room);
// Serves the client's player info only. The server's message of the same id goes to
// describe_player_info_kills.
bool describe_player_info(std::span<const uint8_t> payload, char* out, size_t room);
bool describe_block_edit(std::span<const uint8_t> payload, char* out, size_t room);
bool describe_block_line(std::span<const uint8_t> payload, char* out, size_t room);
bool describe_chat(std::span<const uint8_t> payload, char* out, size_t room);
bool describe_reload(std::span<const uint8_t> payload, char* out, size_t room);
// Shared by the client's team change and weapon change. The server's weapon change uses
// describe_change_weapon instead.
bool describe_change(std::span<const uint8_t> payload, char* out, size_t room);
bool describe_map_cached(std::span<const uint8_t> payload, char* out, size_t room);
// Besides serving the challenge reply, this is the fallback of message_describe for unknown ids
// and unreadable payloads, and its result is ignored there.
bool describe_bytes(std::span<const uint8_t> payload, char* out, size_t room);
bool describe_version_reply(std::span<const uint8_t> payload, char* out, size_t room);
bool describe_extension_info(std::span<const uint8_t> payload, char* out, size_t room);
bool describe_length_and_bytes(std::span<const uint8_t> payload, char* out, size_t room);
bool describe_player_updates(std::span<const uint8_t> payload, char* out, size_t room);
bool describe_health(std::span<const uint8_t> payload, char* out, size_t room);
bool describe_player_info_kills(std::span<const uint8_t> payload, char* out, size_t room);
bool describe_object_position(std::span<const uint8_t> payload, char* out, size_t room);
bool describe_spawn_player(std::span<const uint8_t> payload, char* out, size_t room);
bool describe_state_data(std::span<const uint8_t> payload, char* out, size_t room);
bool describe_kill(std::span<const uint8_t> payload, char* out, size_t room);
bool describe_map_start(std::span<const uint8_t> payload, char* out, size_t room);
bool describe_player_id(std::span<const uint8_t> payload, char* out, size_t room);
bool describe_territory_captured(std::span<const uint8_t> payload, char* out, size_t room);
bool describe_capture_progress(std::span<const uint8_t> payload, char* out, size_t room);
bool describe_intel_captured(std::span<const uint8_t> payload, char* out, size_t room);
bool describe_intel_dropped(std::span<const uint8_t> payload, char* out, size_t room);
bool describe_fog_color(std::span<const uint8_t> payload, char* out, size_t room);
bool describe_change_weapon(std::span<const uint8_t> payload, char* out, size_t room);
bool describe_player_stats(std::span<const uint8_t> payload, char* out, size_t room);

MessageVerdict check_position(std::span<const uint8_t> payload, char* why, size_t room);
MessageVerdict check_orientation(std::span<const uint8_t> payload, char* why, size_t room);
MessageVerdict check_set_tool(std::span<const uint8_t> payload, char* why, size_t room);
MessageVerdict check_change_team(std::span<const uint8_t> payload, char* why, size_t room);
MessageVerdict check_change_weapon(std::span<const uint8_t> payload, char* why, size_t room);
// The row's minimum is 1, which covers the count byte but not the pairs it announces. A count of
// 3, for example, needs 7 bytes in all.
MessageVerdict check_extension_info(std::span<const uint8_t> payload, char* why, size_t room);
