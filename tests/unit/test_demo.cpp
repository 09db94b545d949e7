// Demo files: what is written reads back record for record, the size cap ends
// a recording cleanly, broken files end a replay with a reason, and the
// playback clock (speed, pause, seeking) dispatches each message on time.
#include "shared/protocol/demo.h"

#include "test_http_peer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Message {
    uint64_t ms;
    std::vector<uint8_t> bytes;
};

std::vector<uint8_t> message_of(uint8_t id, size_t length) {
    std::vector<uint8_t> m(length);
    for (size_t i = 0; i < length; i++) {
        m[i] = uint8_t(i == 0 ? id : i * 7 + id);
    }
    return m;
}

// Writes the messages at their times (seconds after `start`).
std::string write_demo(const std::vector<Message>& messages, uint64_t cap = DEMO_SIZE_CAP_DEFAULT) {
    std::string path = scratch_folder() + "/test.demo";
    DemoWriter writer;
    const double start = 1234.5;
    EXPECT_TRUE(demo_writer_open(&writer, path.c_str(), 3, start, cap));
    for (const Message& m : messages) {
        if (!demo_writer_add(&writer, start + double(m.ms) / 1000.0 + 0.0004, m.bytes.data(),
                             m.bytes.size())) {
            break;
        }
    }
    demo_writer_close(&writer);
    return path;
}

std::vector<uint8_t> file_bytes(const std::string& path) {
    std::string text = support_read_text(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<Message> read_all(const uint8_t* data, size_t size, DemoRead* last, std::string* error) {
    DemoReader reader{};
    std::vector<Message> out;
    if (!demo_reader_init(&reader, data, size)) {
        *last = DEMO_ERROR;
        *error = reader.error;
        return out;
    }
    const uint8_t* message;
    size_t length;
    while ((*last = demo_reader_next(&reader, &message, &length)) == DEMO_RECORD) {
        out.push_back({reader.time_ms, std::vector<uint8_t>(message, message + length)});
    }
    *error = reader.error;
    return out;
}

const std::vector<Message> SAMPLE = {
    {0, message_of(15, 40)},       // the state data right at the start
    {3, message_of(18, 1)},        // an id alone
    {3, message_of(19, 300)},      // same millisecond, a length that needs two varint bytes
    {20000, message_of(19, 8)},    // a gap of 20 s: a three-byte time
    {20001, message_of(3, 70000)}, // a map chunk needing three length bytes
    {20500, {}},                   // the server ended the connection
};

} // namespace

TEST(Demo, ReadsBackRecordForRecord) {
    std::string path = write_demo(SAMPLE);
    std::vector<uint8_t> bytes = file_bytes(path);
    ASSERT_GE(bytes.size(), DEMO_HEADER_SIZE);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "QBDEMO\r\n");
    EXPECT_EQ(bytes[8] | bytes[9] << 8, DEMO_FORMAT_VERSION);
    EXPECT_EQ(bytes[13], 3); // the protocol the connection spoke
    DemoRead last;
    std::string error;
    std::vector<Message> got = read_all(bytes.data(), bytes.size(), &last, &error);
    EXPECT_EQ(last, DEMO_END);
    EXPECT_EQ(error, "");
    ASSERT_EQ(got.size(), SAMPLE.size());
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_EQ(got[i].ms, SAMPLE[i].ms) << "record " << i;
        EXPECT_EQ(got[i].bytes, SAMPLE[i].bytes) << "record " << i;
    }
    // Compact: the records cost their bytes plus a few of framing each.
    size_t payload = 0;
    for (const Message& m : SAMPLE) {
        payload += m.bytes.size();
    }
    EXPECT_LE(bytes.size(), DEMO_HEADER_SIZE + payload + 4 * SAMPLE.size() + 4);
}

TEST(Demo, TheSizeCapEndsTheRecordingAfterAWholeRecord) {
    std::vector<Message> many;
    for (int i = 0; i < 100; i++) {
        many.push_back({uint64_t(i * 10), message_of(uint8_t(i), 100)});
    }
    const uint64_t cap = DEMO_HEADER_SIZE + 10 * 102 + 50;
    std::string path = write_demo(many, cap);
    std::vector<uint8_t> bytes = file_bytes(path);
    EXPECT_LE(bytes.size(), cap);
    DemoRead last;
    std::string error;
    std::vector<Message> got = read_all(bytes.data(), bytes.size(), &last, &error);
    EXPECT_EQ(last, DEMO_END) << error;
    ASSERT_EQ(got.size(), 10u);
    EXPECT_EQ(got[9].bytes, many[9].bytes);

    DemoWriter writer;
    ASSERT_TRUE(
        demo_writer_open(&writer, (scratch_folder() + "/cap.demo").c_str(), 4, 0.0, DEMO_HEADER_SIZE + 5));
    uint8_t small[2] = {1, 2};
    EXPECT_TRUE(demo_writer_add(&writer, 0.0, small, 2));
    EXPECT_FALSE(demo_writer_add(&writer, 0.1, small, 2));
    EXPECT_TRUE(writer.full);
    EXPECT_FALSE(demo_writer_active(&writer));
    EXPECT_FALSE(demo_writer_add(&writer, 0.2, small, 2));
}

TEST(Demo, BrokenFilesEndWithAReason) {
    std::vector<uint8_t> good = file_bytes(write_demo(SAMPLE));
    auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + n); };
    std::vector<uint8_t> future = good;
    future[8] = DEMO_FORMAT_VERSION + 1;
    // Header plus a tail, built by index (GCC 12 misjudges inserts at -O2).
    auto with_tail = [&](const std::vector<uint8_t>& tail) {
        std::vector<uint8_t> v = cut(DEMO_HEADER_SIZE);
        v.resize(DEMO_HEADER_SIZE + tail.size());
        for (size_t i = 0; i < tail.size(); i++) {
            v[DEMO_HEADER_SIZE + i] = tail[i];
        }
        return v;
    };
    std::vector<uint8_t> huge = with_tail({0x00, 0xFF, 0xFF, 0xFF, 0x7F, 0x01}); // a 34-billion-byte record
    std::vector<uint8_t> endless = with_tail(std::vector<uint8_t>(12, 0xFF)); // a time varint that never ends
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        size_t records; // whole records before the fault
        const char* reason;
    } cases[] = {
        {"empty", {}, 0, "not a demo"},
        {"not a demo", std::vector<uint8_t>(64, 'x'), 0, "not a demo"},
        {"header cut", cut(10), 0, "not a demo"},
        {"future format", future, 0, "this client reads format 1"},
        {"cut in a record's head", cut(DEMO_HEADER_SIZE + 1), 0, "cut short in the head of record 1"},
        {"cut in a record", cut(DEMO_HEADER_SIZE + 2 + 20), 0, "cut short in record 1"},
        {"cut in the map chunk", cut(good.size() - 1000), 4, "cut short in record 5"},
        {"huge length", huge, 0, "claims"},
        {"endless varint", endless, 0, "cut short in the head of record 1"},
    };
    for (const Case& c : cases) {
        DemoRead last;
        std::string error;
        std::vector<Message> got = read_all(c.bytes.data(), c.bytes.size(), &last, &error);
        EXPECT_EQ(last, DEMO_ERROR) << c.name;
        EXPECT_EQ(got.size(), c.records) << c.name;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    }

    // A replay of a file cut short plays the whole records, then stops.
    static int dispatched;
    dispatched = 0;
    std::vector<uint8_t> truncated = cut(good.size() - 1000);
    DemoPlayback playback;
    ASSERT_TRUE(demo_playback_start_memory(&playback, truncated.data(), truncated.size(),
                                           [](const uint8_t*, size_t) { dispatched++; }));
    demo_playback_seek(&playback, 3600.0f);
    EXPECT_EQ(dispatched, 4);
    EXPECT_TRUE(playback.finished);
    // A file that is no demo does not start.
    EXPECT_FALSE(demo_playback_start_memory(&playback, future.data(), future.size(), nullptr));
    EXPECT_FALSE(demo_playback_start(&playback, (scratch_folder() + "/missing.demo").c_str(), nullptr));
}

TEST(Demo, PlaybackFollowsItsClockSpeedPauseAndSeeking) {
    std::vector<Message> timeline;
    for (uint64_t ms : {0, 100, 1000, 1010, 5000, 9000}) {
        timeline.push_back({ms, message_of(uint8_t(ms / 10), 5)});
    }
    std::vector<uint8_t> bytes = file_bytes(write_demo(timeline));
    static std::vector<uint8_t> seen;
    seen.clear();
    DemoPlayback playback;
    ASSERT_TRUE(demo_playback_start_memory(&playback, bytes.data(), bytes.size(),
                                           [](const uint8_t* m, size_t) { seen.push_back(m[0]); }));
    EXPECT_EQ(demo_playback_update(&playback, 0.05f), 1); // 50 ms: the record at 0
    EXPECT_EQ(demo_playback_update(&playback, 0.05f), 1); // 100 ms
    playback.paused = true;
    EXPECT_EQ(demo_playback_update(&playback, 10.0f), 0);
    playback.paused = false;
    demo_playback_set_speed(&playback, 100.0f);
    EXPECT_EQ(playback.speed, DEMO_SPEED_MAX);
    EXPECT_EQ(demo_playback_update(&playback, 0.125f), 2); // 8 x 125 ms: at 1100 ms
    demo_playback_set_speed(&playback, 0.01f);
    EXPECT_EQ(playback.speed, DEMO_SPEED_MIN);
    EXPECT_EQ(demo_playback_update(&playback, 4.0f), 0); // a quarter: at 2100 ms
    // Seeking 3 s forward lands after the record at 5000 ms and before 9000.
    EXPECT_EQ(demo_playback_seek(&playback, 3.0f), 1);
    EXPECT_EQ(seen, (std::vector<uint8_t>{0, 10, 100, 101, 244}));
    EXPECT_FALSE(playback.finished);
    EXPECT_EQ(demo_playback_seek(&playback, 60.0f), 1);
    EXPECT_TRUE(playback.finished);
}
