// Demo figures, from a real match: the local server records 20 s of 32
// simulated players (moving, chatting, digging) with its --record option; then
//   - the size of that demo, and what ten minutes of it come to;
//   - the recording's cost per received message against the dispatcher's
//     cost for the same message (the recording's share of network work);
//   - a replay of the whole demo through the real dispatcher as fast as it
//     goes, against the 8x budget (an eighth of the demo's length);
//   - the main thread's network work per frame on a real connection to that
//     match, without and with the recording (the recording's share).
// Talks to 127.0.0.1 only. QB_DEMO=<file> measures an existing demo instead.
#include "game/combat.h"
#include "game/playermsg.h"
#include "gfx/tesselator.h"
#include "map/floating.h"
#include "map/map.h"
#include "net/network.h"
#include "net/record.h"
#include "render/chunk.h"
#include "shared/log.h"
#include "shared/protocol/demo.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Record {
    uint64_t ms;
    std::vector<uint8_t> bytes;
};

std::vector<uint8_t> demo_bytes;
std::vector<Record> records;
double demo_seconds = 0;

pid_t spawn_match(const char* port, const char* players, const char* seconds,
                  const std::string& record_path) {
    std::vector<std::string> args = {std::string(QB_RUN_DIR) + "/quarrybound-testpeer",
                                     "--port",
                                     port,
                                     "--map",
                                     std::string(QB_RUN_DIR) + "/maps/quarry.vxl",
                                     "--lan-ports",
                                     "none",
                                     "--load",
                                     players,
                                     "--duration",
                                     seconds,
                                     "--max-seconds",
                                     seconds};
    if (!record_path.empty()) {
        args.push_back("--record");
        args.push_back(record_path);
    }
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

bool record_match(const std::string& path) {
    pid_t pid = spawn_match("36987", "32", "20", path);
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid;
}

double thread_cpu_ms() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

bool load_once() {
    static bool loaded = [] {
        log_set_threshold(LOG_WARN);
        const char* given = getenv("QB_DEMO");
        std::string path = given ? given : "/tmp/qb_bench_match.demo";
        if (!given) {
            fprintf(stderr, "recording 20 s of a 32-player match on 127.0.0.1 ...\n");
            if (!record_match(path)) {
                return false;
            }
        }
        DemoReader reader{};
        if (!demo_reader_load(&reader, path.c_str())) {
            fprintf(stderr, "demo %s: %s\n", path.c_str(), reader.error);
            return false;
        }
        demo_bytes.assign(reader.data, reader.data + reader.size);
        const uint8_t* message;
        size_t length;
        while (demo_reader_next(&reader, &message, &length) == DEMO_RECORD) {
            records.push_back({reader.time_ms, std::vector<uint8_t>(message, message + length)});
        }
        demo_seconds = reader.time_ms / 1000.0;
        demo_reader_free(&reader);
        map_init();
        network_init();
        player_register_handlers();
        combat_register_handlers();
        return !records.empty();
    }();
    return loaded;
}

// Size: the demo as recorded and what ten minutes of the same match give.
void BM_DemoSize(benchmark::State& state) {
    if (!load_once()) {
        state.SkipWithError("no demo");
        return;
    }
    size_t map_bytes = 0;
    for (const Record& r : records) {
        if (!r.bytes.empty() && (r.bytes[0] == 18 || r.bytes[0] == 19)) {
            map_bytes += r.bytes.size();
        }
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(demo_bytes.size());
    }
    double per_second = double(demo_bytes.size() - map_bytes) / demo_seconds;
    state.counters["demo_MB"] = double(demo_bytes.size()) / 1e6;
    state.counters["seconds"] = demo_seconds;
    state.counters["records"] = double(records.size());
    state.counters["ten_minutes_MB"] = (double(map_bytes) + per_second * 600.0) / 1e6;
}

// One received message into the demo file, per message of the match.
void BM_RecordPerMessage(benchmark::State& state) {
    if (!load_once()) {
        state.SkipWithError("no demo");
        return;
    }
    DemoWriter writer;
    demo_writer_open(&writer, "/tmp/qb_bench_record.demo", 3, 0.0, ~0ull);
    size_t i = 0;
    double now = 0;
    for (auto _ : state) {
        const Record& r = records[i];
        if (!r.bytes.empty()) {
            demo_writer_add(&writer, now, r.bytes.data(), r.bytes.size());
        }
        now += 0.001;
        if (++i == records.size()) {
            i = 0;
        }
    }
    demo_writer_close(&writer);
    state.SetItemsProcessed(state.iterations());
}

// The dispatcher's work for the same messages after the map (the game's
// handlers, the work the recording adds to).
void BM_DispatchPerMessage(benchmark::State& state) {
    if (!load_once()) {
        state.SkipWithError("no demo");
        return;
    }
    std::vector<const Record*> game;
    bool map_done = false;
    for (const Record& r : records) {
        if (r.bytes.empty()) {
            continue;
        }
        if (r.bytes[0] == 15) {
            map_done = true; // the state data ends the map transfer
        }
        if (map_done && r.bytes[0] != 18 && r.bytes[0] != 19) {
            game.push_back(&r);
        }
    }
    size_t i = 0;
    for (auto _ : state) {
        network_dispatch(game[i]->bytes.data(), game[i]->bytes.size());
        if (++i == game.size()) {
            i = 0;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

// The whole demo through the dispatcher, map included, as fast as it goes;
// 8x keeps up when this takes less than an eighth of the demo's length.
void BM_ReplayWholeDemo(benchmark::State& state) {
    if (!load_once()) {
        state.SkipWithError("no demo");
        return;
    }
    double ms = 0;
    for (auto _ : state) {
        DemoPlayback playback;
        demo_playback_start_memory(&playback, demo_bytes.data(), demo_bytes.size(), network_dispatch);
        auto t0 = Clock::now();
        demo_playback_seek(&playback, 1e9f);
        ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        benchmark::DoNotOptimize(playback.finished);
    }
    state.counters["replay_ms"] = ms;
    state.counters["budget_8x_ms"] = demo_seconds * 1000.0 / 8.0;
    state.counters["speed_x"] = demo_seconds * 1000.0 / ms;
}

// A real client connection to a 32-player match (31 simulated players) for 6 s of 60 frames a second:
// the main thread's CPU time in the network update per frame, without (0) and
// with (1) the recording. The meshes the edits cause are collected and freed.
void BM_NetworkWorkPerFrame(benchmark::State& state) {
    if (!load_once()) {
        state.SkipWithError("no demo");
        return;
    }
    static bool workers = [] {
        chunk_init_tables();
        chunk_start_workers(4);
        return true;
    }();
    (void)workers;
    const bool recording = state.range(0) == 1;
    const char* port = recording ? "36989" : "36988";
    pid_t server = spawn_match(port, "31", "9", "") /* 31 and this client fill the 32 slots */;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500)); // the simulated players join
    if (recording) {
        record_arm("/tmp/qb_bench_live.demo");
    }
    if (!network_connect((std::string("ulo://127.0.0.1:") + port).c_str())) {
        state.SkipWithError("could not connect");
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
        return;
    }
    std::vector<double> cpu;
    for (auto _ : state) {
        auto end = Clock::now() + std::chrono::seconds(6);
        while (Clock::now() < end) {
            auto frame_start = Clock::now();
            double c0 = thread_cpu_ms();
            network_update();
            cpu.push_back(thread_cpu_ms() - c0);
            while (queue_count(chunk_result_queue) > 0) {
                ChunkResult r;
                queue_pop(chunk_result_queue, &r);
                tesselator_free(&r.tesselator);
                free(r.image);
            }
            std::this_thread::sleep_until(frame_start + std::chrono::microseconds(16667));
        }
    }
    network_disconnect();
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    double total = 0;
    for (double c : cpu) {
        total += c;
    }
    std::sort(cpu.begin(), cpu.end());
    state.counters["recording"] = recording ? 1 : 0;
    state.counters["frames"] = double(cpu.size());
    state.counters["net_cpu_us_mean"] = 1000.0 * total / double(cpu.size());
    state.counters["net_cpu_us_median"] = 1000.0 * cpu[cpu.size() / 2];
}

} // namespace

BENCHMARK(BM_DemoSize)->Iterations(1);
BENCHMARK(BM_RecordPerMessage);
BENCHMARK(BM_DispatchPerMessage);
BENCHMARK(BM_ReplayWholeDemo)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NetworkWorkPerFrame)
    ->Arg(0)
    ->Arg(1)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
