// Demos: every message a server sends, recorded with its arrival time from the
// connection on (the map stream included), and played back later through the
// same dispatcher with no server at all.
//
// The file is a 16-byte header and then records:
//   header:  "QBDEMO" \r \n, format version (u16 little-endian), the client's
//            version (major, minor, patch: three bytes), the protocol version
//            the connection spoke (one byte), two reserved zero bytes
//   record:  time since the previous record in milliseconds (varint), the
//            message length (varint), the message (id byte and payload);
//            a record of length 0 marks the server ending the connection.
// Varints are little-endian base-128 (seven bits a byte, high bit: more).
//
// The writer stops by itself at its size cap instead of filling the disk; the
// reader checks every length against the file and refuses files of a newer
// format. Main thread only; no GL, no ENet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr uint16_t DEMO_FORMAT_VERSION = 1;
constexpr size_t DEMO_HEADER_SIZE = 16;
constexpr uint32_t DEMO_RECORD_MAX = 4u << 20;           // longest message kept (bytes)
constexpr uint64_t DEMO_SIZE_CAP_DEFAULT = 512ull << 20; // bytes before a recording stops
constexpr float DEMO_SPEED_MIN = 0.25f;
constexpr float DEMO_SPEED_MAX = 8.0f;

struct DemoHeader {
    uint16_t format_version;
    uint8_t client_version[3];
    uint8_t protocol_version;
};

// ---- recording ----

struct DemoWriter {
    FILE* file;
    double start;     // clock of the first record's reference point
    uint64_t last_ms; // time of the previous record, milliseconds since start
    uint64_t size;    // bytes written so far, header included
    uint64_t cap;     // the recording ends before passing this size
    uint32_t records;
    bool full; // stopped by the cap
};

// Creates (replaces) the file and writes the header; false with a log line
// when it cannot be written.
bool demo_writer_open(DemoWriter* writer, const char* path, uint8_t protocol_version, double now,
                      uint64_t cap = DEMO_SIZE_CAP_DEFAULT);
// Appends one received message (length 0: the connection ended). False when
// the recording cannot go on (the cap is reached, the disk refused a write):
// the file is then closed, complete up to the last whole record.
bool demo_writer_add(DemoWriter* writer, double now, const uint8_t* message, size_t length);
void demo_writer_close(DemoWriter* writer);
bool demo_writer_active(const DemoWriter* writer);

// ---- reading ----

// Reads records from bytes in memory: the whole file, loaded by the player
// (demo_reader_load) or handed in by a test or a fuzz target.
struct DemoReader {
    uint8_t* owned; // the file's bytes when loaded from disk, else null
    const uint8_t* data;
    size_t size;
    size_t offset; // the next record's first byte
    DemoHeader header;
    uint64_t time_ms; // arrival time of the record read last
    uint32_t records; // records read so far
    char error[128];  // why reading stopped early; empty at a clean end
};

enum DemoRead {
    DEMO_RECORD = 0, // a record was read
    DEMO_END = 1,    // the file ended cleanly after a whole record
    DEMO_ERROR = 2,  // truncated or corrupt: reader.error says where
};

// Checks the header: false (error set) for a file that is no demo, is cut
// short, or has a format newer than DEMO_FORMAT_VERSION.
bool demo_reader_init(DemoReader* reader, const uint8_t* data, size_t size);
// Loads a whole file (bounded by the default cap plus a margin) and checks it.
bool demo_reader_load(DemoReader* reader, const char* path);
// Whether the file at path starts like a demo (for a file the player names).
bool demo_file_is_demo(const char* path);
void demo_reader_free(DemoReader* reader);
// The next record: *message and *length point into the reader's bytes
// (length 0: the server ended the connection); reader.time_ms is its time.
DemoRead demo_reader_next(DemoReader* reader, const uint8_t** message, size_t* length);

// ---- playback ----

using DemoDispatch = void (*)(const uint8_t* message, size_t length);

// A replay: its own clock in demo milliseconds that advances with the frame
// time times the speed, dispatching each record when the clock reaches it.
struct DemoPlayback {
    DemoReader reader;
    DemoDispatch dispatch;   // each message goes here
    void (*on_disconnect)(); // the recorded connection ended (may be null)
    double clock_ms;         // demo time reached
    float speed;             // 0.25 .. 8
    bool paused;
    bool finished; // the last record was played (or reading failed)
    bool pending;  // a record was read but is not due yet
    const uint8_t* pending_message;
    size_t pending_length;
    uint64_t pending_ms;
};

bool demo_playback_start(DemoPlayback* playback, const char* path, DemoDispatch dispatch);
// Same from bytes in memory (tests, fuzzing); the bytes must outlive the replay.
bool demo_playback_start_memory(DemoPlayback* playback, const uint8_t* data, size_t size,
                                DemoDispatch dispatch);
// Advances by one frame of dt seconds (scaled by the speed, nothing while
// paused) and dispatches what became due; returns the records dispatched.
int demo_playback_update(DemoPlayback* playback, float dt);
// Jumps forward: every record up to seconds later is dispatched now, in order.
int demo_playback_seek(DemoPlayback* playback, float seconds);
// Clamps to DEMO_SPEED_MIN .. DEMO_SPEED_MAX.
void demo_playback_set_speed(DemoPlayback* playback, float speed);
void demo_playback_stop(DemoPlayback* playback);
