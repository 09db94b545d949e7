// Demo recording of the one server connection (see record.h).
#include "net/record.h"

#include "core/loop.h"
#include "net/link.h"
#include "shared/file.h"
#include "shared/log.h"
#include "shared/protocol/demo.h"
#include "shared/text.h"

#include <cstdio>

namespace {
DemoWriter writer = {};
char armed_path[256] = "";
char active_path[256] = "";
// Remembered from record_on_connect, so that a recording started later in the connection opens its
// demo with the protocol version in use.
uint8_t connection_protocol = 3;

bool emit_message(const uint8_t* message, size_t length) {
    // An empty message is refused here because a zero-length entry is what record_on_disconnect
    // writes.
    return length > 0 && demo_writer_add(&writer, double(game_clock()), message, length);
}
} // namespace

bool record_start_now(const char* path, bool (*write_start)(RecordEmit emit)) {
    if (!network_connected) {
        log_warn("Not connected: there is nothing to record");
        return false;
    }
    // There is a single writer, so a running recording is closed before the new file is opened,
    // and stays closed if that fails.
    record_stop();
    if (!demo_writer_open(&writer, path, connection_protocol, double(game_clock()))) {
        return false;
    }
    // Runs before control returns to the network update, so these messages precede those received
    // later.
    if (!write_start(emit_message)) {
        log_error("Demo %s: the start of the game could not be written", path);
        record_stop();
        return false;
    }
    // Set only once the start is written; until then record_path() is empty although the writer is
    // already open.
    snprintf(active_path, sizeof active_path, "%s", path);
    return true;
}

void record_arm(const char* path) {
    text_copy(armed_path, sizeof armed_path, path);
    log_info("The next connection is recorded to %s", armed_path);
}

void record_on_connect(uint8_t protocol_version) {
    connection_protocol = protocol_version;
    if (!armed_path[0]) {
        return;
    }
    record_stop();
    if (demo_writer_open(&writer, armed_path, protocol_version, double(game_clock()))) {
        text_copy(active_path, sizeof active_path, armed_path);
    }
    // Cleared even when the file could not be opened: one arming serves one connection.
    armed_path[0] = 0;
}

void record_on_message(const uint8_t* data, size_t length) {
    if (!demo_writer_active(&writer) || length == 0) {
        return;
    }
    if (!demo_writer_add(&writer, double(game_clock()), data, length)) {
        active_path[0] = 0;
        if (network_events.notice) {
            network_events.notice(writer.full ? "Demo recording stopped: size limit reached"
                                              : "Demo recording stopped: the file could not be written",
                                  5.0f);
        }
    }
}

void record_on_disconnect() {
    if (demo_writer_active(&writer)) {
        // An empty entry closes the demo when the server ends the connection; a client that leaves
        // calls record_stop directly and writes none.
        demo_writer_add(&writer, double(game_clock()), nullptr, 0);
    }
    record_stop();
}

void record_stop() {
    demo_writer_close(&writer);
    active_path[0] = 0;
}

bool record_active() {
    return demo_writer_active(&writer);
}

const char* record_path() {
    return active_path;
}

bool record_claim_demo_name(time_t now, char* out, size_t size) {
    struct tm local;
    localtime_r(&now, &local);
    char base[64];
    // Local time, to the second. With a four-digit year the text takes 6 + 19 = 25 characters,
    // well within base.
    strftime(base, sizeof base, "demos/%Y-%m-%d_%H-%M-%S", &local);
    return file_claim_name(base, ".demo", out, size);
}
