// Demo files: the writer that records received messages, the bounds-checked
// reader, and the playback clock that feeds them back to a dispatcher.
#include "shared/protocol/demo.h"

#include "shared/file.h"
#include "shared/log.h"
#include "shared/version.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// The array holds eight bytes and no terminating zero, so sizeof MAGIC is exactly what is written
// and compared. A copy whose line ends were converted has its \r\n changed and no longer matches.
constexpr uint8_t MAGIC[8] = {'Q', 'B', 'D', 'E', 'M', 'O', '\r', '\n'};
// A file may be a little longer than the writer's cap: the cap is checked
// before each record is written.
constexpr uint64_t LOAD_MAX = DEMO_SIZE_CAP_DEFAULT + DEMO_RECORD_MAX + 64;

// The parts start at 0, so whatever sscanf cannot match in GAME_VERSION stays 0. Each part is cut
// to its low byte: "v1.2.256" would be stored as 1, 2, 0.
void client_version(uint8_t out[3]) {
    unsigned major = 0, minor = 0, patch = 0;
    sscanf(GAME_VERSION, "v%u.%u.%u", &major, &minor, &patch);
    out[0] = uint8_t(major);
    out[1] = uint8_t(minor);
    out[2] = uint8_t(patch);
}

// Low seven bits first, with the high bit set while more follow. 300 becomes AC 02: the low bits
// 2C with the high bit added, then 300 >> 7 = 2. The loop tests at its end so that 0 still takes
// one byte; a 64-bit value takes ten at most.
size_t put_varint(uint8_t* out, uint64_t value) {
    size_t n = 0;
    do {
        uint8_t byte = value & 0x7F;
        value >>= 7;
        out[n++] = uint8_t(byte | (value ? 0x80 : 0));
    } while (value);
    return n;
}

// Reads a varint of at most 10 bytes; false when the bytes end first or the
// value does not fit 64 bits.
bool get_varint(const uint8_t* data, size_t size, size_t* offset, uint64_t* value) {
    uint64_t result = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (*offset >= size) {
            return false;
        }
        // The caller's offset moves even when the read fails further on, which is why
        // demo_reader_next passes a copy of its own.
        uint8_t byte = data[(*offset)++];
        // The tenth byte lands at shift 63, where only its lowest bit still fits; the other six
        // value bits would be lost. If it has the continuation bit set, the loop runs out and the
        // function returns false below.
        if (shift == 63 && (byte & 0x7E)) {
            return false;
        }
        result |= uint64_t(byte & 0x7F) << shift;
        if (!(byte & 0x80)) {
            *value = result;
            return true;
        }
    }
    return false;
}

// Fractions of a millisecond are cut off. Negative times and NaN fail the comparison and give 0,
// because converting them to an unsigned integer is undefined.
uint64_t to_ms(double seconds) {
    return seconds > 0.0 ? uint64_t(seconds * 1000.0) : 0;
}

} // namespace

// The record is reset first and gets its file only once the header is written, so after a failure
// the writer counts as inactive. A recording still open in it must be closed before, since the
// reset forgets its FILE.
bool demo_writer_open(DemoWriter* writer, const char* path, uint8_t protocol_version, double now,
                      uint64_t cap) {
    *writer = DemoWriter{};
    FILE* file = fopen(path, "wb");
    if (!file) {
        log_error("Demo %s cannot be written", path);
        return false;
    }
    // Zeroed as a whole, which is what puts the zeros into the two reserved bytes 14 and 15.
    uint8_t header[DEMO_HEADER_SIZE] = {};
    memcpy(header, MAGIC, sizeof MAGIC);
    // Split by hand so that the low byte comes first whatever the byte order of the machine.
    header[8] = uint8_t(DEMO_FORMAT_VERSION & 0xFF);
    header[9] = uint8_t(DEMO_FORMAT_VERSION >> 8);
    client_version(header + 10);
    header[13] = protocol_version;
    if (fwrite(header, 1, sizeof header, file) != sizeof header) {
        log_error("Demo %s cannot be written", path);
        fclose(file);
        return false;
    }
    writer->file = file;
    writer->start = now;
    writer->size = sizeof header;
    // A cap below 16 is raised to the header's size. The recording then ends at its first record,
    // since even an empty one needs two bytes.
    writer->cap = std::max<uint64_t>(cap, sizeof header);
    log_info("Recording a demo to %s", path);
    return true;
}

bool demo_writer_active(const DemoWriter* writer) {
    return writer->file != nullptr;
}

bool demo_writer_add(DemoWriter* writer, double now, const uint8_t* message, size_t length) {
    if (!writer->file) {
        return false;
    }
    // True, because only this message is dropped and the recording goes on. last_ms stays as it
    // was, so the next record's delta also covers the time of the dropped one.
    if (length > DEMO_RECORD_MAX) {
        log_warn("Demo: a message of %zu bytes is longer than a record may be, not recorded", length);
        return true;
    }
    uint64_t ms = std::max(to_ms(now - writer->start), writer->last_ms); // never backwards
    // Room for two varints of ten bytes each.
    uint8_t head[20];
    // The delta is taken between times that were each rounded from the start of the recording, so
    // rounding errors do not add up over many messages.
    size_t head_size = put_varint(head, ms - writer->last_ms);
    head_size += put_varint(head + head_size, length);
    // Tested before anything is written, so the cap never cuts a record in two. A record that ends
    // exactly at the cap still fits.
    if (writer->size + head_size + length > writer->cap) {
        log_warn("Demo recording stopped: it reached its size limit of %llu bytes after %u messages",
                 static_cast<unsigned long long>(writer->cap), writer->records);
        // Tells a caller that the cap ended the recording and not a failed write; closing leaves
        // the flag set.
        writer->full = true;
        demo_writer_close(writer);
        return false;
    }
    // A record of length 0 is its head alone, and message is not touched for it.
    if (fwrite(head, 1, head_size, writer->file) != head_size ||
        (length && fwrite(message, 1, length, writer->file) != length)) {
        log_error("Demo recording stopped: the file could not be written");
        demo_writer_close(writer);
        return false;
    }
    // Time, size and count move only after both writes went through, so the totals logged on
    // closing leave out a record that failed.
    writer->last_ms = ms;
    writer->size += head_size + length;
    writer->records++;
    return true;
}

// Does nothing without an open file, so it may be called again after the writer stopped by itself.
// Records, size and full stay readable afterwards.
void demo_writer_close(DemoWriter* writer) {
    if (writer->file) {
        // fclose writes out what is still buffered, so a full disk may show up only here.
        if (fclose(writer->file) != 0) {
            log_error("Demo: the file could not be completed");
        }
        writer->file = nullptr;
        log_info("Demo recording ended: %u messages, %llu bytes", writer->records,
                 static_cast<unsigned long long>(writer->size));
    }
}

bool demo_reader_init(DemoReader* reader, const uint8_t* data, size_t size) {
    // The pointer is carried over the reset so that demo_reader_free can still release a loaded
    // buffer. It is read before anything is set, so the reader must be initialised already, with
    // null for bytes it does not own.
    uint8_t* owned = reader->owned;
    *reader = DemoReader{};
    reader->owned = owned;
    reader->data = data;
    reader->size = size;
    // The size comes first: it keeps the compare and the fixed header offsets below within the
    // data.
    if (size < DEMO_HEADER_SIZE || memcmp(data, MAGIC, sizeof MAGIC) != 0) {
        snprintf(reader->error, sizeof reader->error, "not a demo file");
        return false;
    }
    reader->header.format_version = uint16_t(data[8] | data[9] << 8);
    memcpy(reader->header.client_version, data + 10, 3);
    reader->header.protocol_version = data[13];
    // Versions from 1 up to this client's own are accepted; 0 is refused like a newer one.
    if (reader->header.format_version == 0 || reader->header.format_version > DEMO_FORMAT_VERSION) {
        snprintf(reader->error, sizeof reader->error,
                 "demo format %u from client v%u.%u.%u; this client reads format %u",
                 reader->header.format_version, data[10], data[11], data[12], DEMO_FORMAT_VERSION);
        return false;
    }
    // A file of nothing but a header is valid: the first read finds the offset at the end and
    // returns DEMO_END.
    reader->offset = DEMO_HEADER_SIZE;
    return true;
}

bool demo_reader_load(DemoReader* reader, const char* path) {
    *reader = DemoReader{};
    // Typed paths may name a FIFO or a terminal: opened without waiting, and
    // read only when they are regular files.
    bool not_regular = false;
    FILE* file = file_fopen_regular(path, &not_regular);
    if (!file) {
        snprintf(reader->error, sizeof reader->error,
                 not_regular ? "is not a regular file" : "cannot be opened");
        return false;
    }
    bool ok = fseek(file, 0, SEEK_END) == 0;
    // -1 stands for a failed seek as well as a failed ftell. The sign is tested first below, so
    // the cast to uint64_t never sees a negative length.
    long length = ok ? ftell(file) : -1;
    if (length < 0 || uint64_t(length) > LOAD_MAX || fseek(file, 0, SEEK_SET) != 0) {
        snprintf(reader->error, sizeof reader->error, length < 0 ? "cannot be read" : "is too large");
        fclose(file);
        return false;
    }
    // One byte extra, because malloc(0) may return null and an empty file would then be reported
    // as too big for memory.
    uint8_t* bytes = static_cast<uint8_t*>(malloc(size_t(length) + 1));
    if (!bytes) {
        snprintf(reader->error, sizeof reader->error, "does not fit in memory");
        fclose(file);
        return false;
    }
    size_t read = fread(bytes, 1, size_t(length), file);
    fclose(file);
    if (read != size_t(length)) {
        free(bytes);
        snprintf(reader->error, sizeof reader->error, "cannot be read");
        return false;
    }
    // Set before the header check, so the buffer has an owner even when the header is refused;
    // playback_begin frees it in that case.
    reader->owned = bytes;
    return demo_reader_init(reader, bytes, read);
}

// Compares the magic only. A file of an unsupported format still counts as a demo here and is
// refused when it is loaded.
bool demo_file_is_demo(const char* path) {
    FILE* file = file_fopen_regular(path);
    if (!file) {
        return false;
    }
    uint8_t head[sizeof MAGIC];
    bool demo = fread(head, 1, sizeof head, file) == sizeof head && memcmp(head, MAGIC, sizeof MAGIC) == 0;
    fclose(file);
    return demo;
}

// Bytes handed in from memory have a null owner and are left alone, and a second call does
// nothing. Message pointers into a loaded buffer are dead after this.
void demo_reader_free(DemoReader* reader) {
    free(reader->owned);
    reader->owned = nullptr;
    reader->data = nullptr;
    reader->size = 0;
}

// An error is final: the text stays set and every later call returns DEMO_ERROR. The head is
// parsed on a copy of the offset, and the reader moves on only when all checks have passed.
DemoRead demo_reader_next(DemoReader* reader, const uint8_t** message, size_t* length) {
    if (reader->error[0]) {
        return DEMO_ERROR;
    }
    if (reader->offset >= reader->size) {
        return DEMO_END;
    }
    size_t at = reader->offset;
    uint64_t delta = 0, size = 0;
    if (!get_varint(reader->data, reader->size, &at, &delta) ||
        !get_varint(reader->data, reader->size, &at, &size)) {
        snprintf(reader->error, sizeof reader->error, "cut short in the head of record %u",
                 reader->records + 1);
        return DEMO_ERROR;
    }
    if (size > DEMO_RECORD_MAX) {
        snprintf(reader->error, sizeof reader->error, "record %u claims %llu bytes", reader->records + 1,
                 static_cast<unsigned long long>(size));
        return DEMO_ERROR;
    }
    // Compared by subtraction, which cannot wrap because the varint reads never take `at` past the
    // size.
    if (size > reader->size - at) {
        snprintf(reader->error, sizeof reader->error, "cut short in record %u (%llu of %llu bytes)",
                 reader->records + 1, static_cast<unsigned long long>(reader->size - at),
                 static_cast<unsigned long long>(size));
        return DEMO_ERROR;
    }
    // Tests for overflow before adding, so time_ms never runs backwards.
    if (delta > UINT64_MAX - reader->time_ms) {
        snprintf(reader->error, sizeof reader->error, "record %u has an impossible time",
                 reader->records + 1);
        return DEMO_ERROR;
    }
    reader->time_ms += delta;
    reader->records++;
    *message = reader->data + at;
    *length = size_t(size);
    reader->offset = at + size_t(size);
    return DEMO_RECORD;
}

static bool playback_begin(DemoPlayback* playback, DemoDispatch dispatch, const char* name) {
    // Both start functions ignore what the reader returned and rely on this text. Marking the
    // replay finished makes later updates and seeks do nothing.
    if (playback->reader.error[0]) {
        log_error("Demo %s %s", name, playback->reader.error);
        demo_reader_free(&playback->reader);
        playback->finished = true;
        return false;
    }
    playback->dispatch = dispatch;
    playback->speed = 1.0f;
    log_info("Playing demo %s (format %u, recorded by client v%u.%u.%u, protocol %u)", name,
             playback->reader.header.format_version, playback->reader.header.client_version[0],
             playback->reader.header.client_version[1], playback->reader.header.client_version[2],
             playback->reader.header.protocol_version);
    return true;
}

bool demo_playback_start(DemoPlayback* playback, const char* path, DemoDispatch dispatch) {
    *playback = DemoPlayback{};
    demo_reader_load(&playback->reader, path);
    return playback_begin(playback, dispatch, path);
}

bool demo_playback_start_memory(DemoPlayback* playback, const uint8_t* data, size_t size,
                                DemoDispatch dispatch) {
    *playback = DemoPlayback{};
    demo_reader_init(&playback->reader, data, size);
    return playback_begin(playback, dispatch, "(memory)");
}

// Dispatches every record due at the playback clock.
static int playback_run(DemoPlayback* playback) {
    int played = 0;
    while (!playback->finished) {
        // At most one record is read ahead. One that is not due yet stays in the pending fields
        // until a later call.
        if (!playback->pending) {
            DemoRead got =
                demo_reader_next(&playback->reader, &playback->pending_message, &playback->pending_length);
            if (got != DEMO_RECORD) {
                if (got == DEMO_ERROR) {
                    log_error("Demo replay ended: the file is %s", playback->reader.error);
                } else {
                    log_info("Demo replay finished: %u messages", playback->reader.records);
                }
                playback->finished = true;
                break;
            }
            playback->pending = true;
            playback->pending_ms = playback->reader.time_ms;
        }
        // A record whose time equals the clock is due, so one at 0 ms plays on the first run.
        if (double(playback->pending_ms) > playback->clock_ms) {
            break;
        }
        // Cleared before the callbacks, so that one which seeks from inside does not get the same
        // record again. A callback may also stop the replay: the loop looks at finished each time
        // round.
        playback->pending = false;
        played++;
        // The recorded disconnect does not end the replay; records after it are still played.
        if (playback->pending_length == 0) {
            if (playback->on_disconnect) {
                playback->on_disconnect();
            }
        } else if (playback->dispatch) {
            playback->dispatch(playback->pending_message, playback->pending_length);
        }
    }
    return played;
}

int demo_playback_update(DemoPlayback* playback, float dt) {
    if (playback->finished) {
        return 0;
    }
    // A NaN, infinite, zero or negative dt leaves the clock where it is. Otherwise half a second
    // at speed 2 moves it by 1000 ms.
    if (!playback->paused && std::isfinite(dt) && dt > 0.0f) {
        playback->clock_ms += double(dt) * 1000.0 * double(playback->speed);
    }
    return playback_run(playback);
}

// Forward only, since the reader cannot go back. The distance is in demo time: the speed does not
// scale it, and a paused replay jumps as well.
int demo_playback_seek(DemoPlayback* playback, float seconds) {
    if (playback->finished || !std::isfinite(seconds) || seconds <= 0.0f) {
        return 0;
    }
    playback->clock_ms += double(seconds) * 1000.0;
    return playback_run(playback);
}

void demo_playback_set_speed(DemoPlayback* playback, float speed) {
    // NaN would pass through the clamp unchanged and spoil the clock for good. Infinity is ignored
    // too, not clamped to the maximum.
    if (!std::isfinite(speed)) {
        return;
    }
    playback->speed = std::clamp(speed, DEMO_SPEED_MIN, DEMO_SPEED_MAX);
}

// After a loaded demo is freed, pending_message points into released memory; finished keeps update
// and seek away from it.
void demo_playback_stop(DemoPlayback* playback) {
    demo_reader_free(&playback->reader);
    playback->finished = true;
    playback->pending = false;
}
