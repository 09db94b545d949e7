// The connection's answers to the server's challenge, version and extension
// requests (see handshake.h).
#include "net/handshake.h"

#include "net/link.h"
#include "shared/log.h"
#include "shared/protocol/packets.h"

#include <cstdio>
#include <sys/utsname.h>

#ifndef QB_REVISION
#define QB_REVISION "0000000"
#endif

void read_PacketChallenge(const uint8_t* payload, size_t length) {
    // The payload goes back byte for byte; network_send puts the reply's id in front and does
    // nothing if the link is already down.
    network_send(PACKET_CHALLENGE_REPLY, payload, length);
}

const char* handshake_platform_text() {
    static char text[128];
    // An empty first character means the text is not built yet. The first call fills the static
    // buffer and later calls return the same pointer, so callers must not free it.
    if (!text[0]) {
        utsname system = {};
        const char* name = uname(&system) == 0 ? system.sysname : "Unknown";
        snprintf(text, sizeof(text), "Quarrybound (%s) %.7s", name, QB_REVISION);
    }
    return text;
}

void read_PacketVersionRequest(const uint8_t*, size_t) {
    uint8_t reply[4 + 128];
    size_t length = packet_version_reply_encode(handshake_platform_text(), reply);
    network_send(PACKET_VERSION_REPLY, reply, length);
}

void read_PacketExtensionInfo(const uint8_t* payload, size_t length) {
    PacketExtensionInfo info;
    // A list that does not decode gets no answer at all, whereas an empty but valid one is still
    // answered below.
    if (!packet_extension_info_decode({payload, length}, &info)) {
        log_warn("PacketExtensionInfo shorter than its count announces, ignored");
        return;
    }
    if (info.count > 0) {
        log_info("Server supports the following extensions:");
        for (int i = 0; i < info.count; i++) {
            log_info("Extension 0x%02X of version %i", info.entries[i].id, info.entries[i].version);
            if (packet_extension_packetless(info.entries[i].id)) {
                log_info("(which is packetless)");
            }
        }
    } else {
        log_info("Server does not support extensions");
    }
    uint8_t reply[16];
    // The encoder fills reply while the arguments are evaluated, so the bytes are in place before
    // network_send reads them.
    network_send(PACKET_EXTENSION_INFO, reply, packet_client_extensions_encode(reply));
}
