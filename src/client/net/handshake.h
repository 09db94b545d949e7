// The connection's own requests from the server: the challenge, the version
// request and the extension list. They change no game state; each answers
// through network_send.
#pragma once

#include <cstddef>
#include <cstdint>

void read_PacketChallenge(const uint8_t* payload, size_t length);
void read_PacketVersionRequest(const uint8_t* payload, size_t length);
void read_PacketExtensionInfo(const uint8_t* payload, size_t length);

// The platform text of PacketVersionReply: "Quarrybound (<system>) <revision>".
const char* handshake_platform_text();
