// The client's demo recording: every message received from the server, from
// the moment the connection stands, goes into a demo file (net/demo.h) with
// its arrival time on the game clock. Armed from the command line
// (--record FILE, for the next connection) or started and stopped in game.
// While a recording runs, the map is always downloaded rather than taken from
// the cache, so that the demo holds its map and plays anywhere. Main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

// The next connection is recorded into path (replacing the file).
void record_arm(const char* path);
// The network module's events: a connection stood up with this protocol
// version; a message arrived; the server ended the connection; the client
// left. Each does nothing while nothing is armed or recording.
void record_on_connect(uint8_t protocol_version);
void record_on_message(const uint8_t* data, size_t length);
void record_on_disconnect();
void record_stop();
bool record_active();
// The file being written (empty when none).
const char* record_path();

// Adds one whole message (id byte first) to the recording as if it had just
// been received; false when the recording cannot take it.
using RecordEmit = bool (*)(const uint8_t* message, size_t length);
// Starts recording the connection that stands now, into path. The demo has to
// open with what a client joining at this moment would be sent (the map as it
// is now, the game state, the other players): write_start emits those
// messages; the messages received from then on follow. False (logged) when
// not connected, when the file cannot be written or write_start fails.
bool record_start_now(const char* path, bool (*write_start)(RecordEmit emit));

// The name of a demo recorded from the game at `now`: demos/<date>_<time>.demo,
// or _2, _3, ... when a recording of the same second has it already. The name
// is claimed by creating the file exclusively. False when none can be made.
bool record_claim_demo_name(time_t now, char* out, size_t size);
