// Network figures: from the last map byte to every chunk meshed (decompression,
// map replacement, meshing on the workers), the same with the loopback
// transfer from the local server included, and the main thread's network work
// per frame under 1000 block edits a second with the meshes' latency.
//
// Needs the reference map ${QB_RUN_DIR}/maps/quarry.vxl and, for the loopback
// figure, the local server beside it. Everything talks to 127.0.0.1 only.
#include "game/handlers.h"
#include "game/player.h"
#include "gfx/tesselator.h"
#include "map/floating.h"
#include "map/map.h"
#include "net/maptransfer.h"
#include "net/network.h"
#include "render/chunk.h"
#include "shared/log.h"
#include "shared/protocol/packets.h"

#include "support_files.h"

#include <benchmark/benchmark.h>
#include <enet/enet.h>
#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

// Each of the three benchmarks calls setup_once first, which starts the mesh workers and registers
// the packet handlers, and each then brings map data or edits in through those handlers. The work
// is queued by chunk_drain_updates, and collect counts the results the workers hand back, so a
// figure ends when the expected number has arrived. The first benchmark feeds the packets in
// directly, the second runs the server as a child process, and the third runs an ENet host on a
// thread of its own. The workers and the result queue are shared by all three, so results left
// over from one would be counted by the next.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
const std::string reference_map = std::string(QB_RUN_DIR) + "/maps/quarry.vxl";
int worker_count = 0;

// Returns the data as one zlib stream at level 9. The buffer starts at the library's worst-case
// bound, so the compressor cannot run out of room, and is then cut to the size really written.
std::vector<uint8_t> zlib(const std::vector<uint8_t>& data) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(9);
    std::vector<uint8_t> out(libdeflate_zlib_compress_bound(c, data.size()));
    out.resize(libdeflate_zlib_compress(c, data.data(), data.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    return out;
}

// The static's initialiser runs once per process, so every benchmark can call this first without
// starting the workers a second time.
void setup_once() {
    static bool done = [] {
        log_set_threshold(LOG_WARN);
        map_init_tables();
        chunk_init_tables();
        worker_count = chunk_worker_count(int(std::thread::hardware_concurrency()));
        chunk_start_workers(worker_count);
        network_init();
        handlers_register();
        return true;
    }();
    (void)done;
}

// Pops results until `jobs` have come back (or the deadline), freeing them.
int collect(int jobs, double seconds) {
    // The deadline is looked at between results, and a timeout shows as a return value below
    // `jobs`. With zero jobs it returns at once.
    auto until = Clock::now() + std::chrono::duration<double>(seconds);
    int got = 0;
    while (got < jobs && Clock::now() < until) {
        // The short sleep keeps the wait from taking a whole core from the workers, at the price
        // of seeing a result some 50 microseconds late.
        if (queue_count(chunk_result_queue) == 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            continue;
        }
        ChunkResult r;
        queue_pop(chunk_result_queue, &r);
        // A popped result belongs to the popper: both the tesselator's storage and the image have
        // to be released here, or every meshed chunk would leak.
        tesselator_free(&r.tesselator);
        free(r.image);
        got++;
    }
    return got;
}

// Hands the compressed map to the packet readers as the network would: a start packet with the
// total size, then pieces of at most 8192 bytes. 20000 bytes go in as 8192, 8192 and 3616.
void stream_in(const std::vector<uint8_t>& compressed) {
    PacketMapStartShort start = {uint32_t(compressed.size())};
    read_PacketMapStart(reinterpret_cast<const uint8_t*>(&start), 4);
    for (size_t at = 0; at < compressed.size(); at += 8192) {
        read_PacketMapChunk(compressed.data() + at, std::min<size_t>(8192, compressed.size() - at));
    }
}

// Last map byte received -> every chunk meshed, for the reference map.
void BM_MapFinishToMeshed(benchmark::State& state) {
    setup_once();
    std::vector<uint8_t> vxl = support_read_bytes(reference_map);
    if (vxl.empty()) {
        state.SkipWithError("reference map missing");
        return;
    }
    std::vector<uint8_t> compressed = zlib(vxl);
    double inflate_ms = 0, total_ms = 0;
    for (auto _ : state) {
        // Feeding the pieces is left out of the benchmark's time; t0 is taken after it for the
        // same reason.
        state.PauseTiming();
        stream_in(compressed);
        state.ResumeTiming();
        auto t0 = Clock::now();
        map_transfer_finish();
        chunk_drain_updates(); // the renderer's step of the same frame
        auto t1 = Clock::now();
        // A replaced map is expected to give exactly this many results. Popping all of them also
        // leaves the queue empty for the next pass.
        int got = collect(CHUNK_QUEUE_ALL_JOBS, 10.0);
        auto t2 = Clock::now();
        if (got != CHUNK_QUEUE_ALL_JOBS) {
            // SkipWithError does not leave the function: the rest of this pass still runs, and the
            // loop ends after it.
            state.SkipWithError("meshing did not finish");
        }
        // This spans the whole main-thread part, the map replacement and the drain as well as the
        // inflating.
        inflate_ms += std::chrono::duration<double, std::milli>(t1 - t0).count();
        total_ms += std::chrono::duration<double, std::milli>(t2 - t0).count();
    }
    state.counters["finish_ms"] = inflate_ms / double(state.iterations());
    state.counters["to_meshed_ms"] = total_ms / double(state.iterations());
    state.counters["vxl_MiB"] = double(vxl.size()) / 1048576.0;
    state.counters["zlib_KiB"] = double(compressed.size()) / 1024.0;
    state.counters["workers"] = worker_count;
}
BENCHMARK(BM_MapFinishToMeshed)->Unit(benchmark::kMillisecond)->Iterations(5);

// Starts the server with `extra` after the default arguments and returns its pid, or -1 if it
// could not be started. A pid returned here has to go to stop_server, which also reaps the child.
pid_t spawn_server(int port, const std::vector<std::string>& extra) {
    std::vector<std::string> args = {std::string(QB_RUN_DIR) + "/quarrybound-server",
                                     "--port",
                                     std::to_string(port),
                                     "--map",
                                     reference_map,
                                     "--lan-ports",
                                     "none",
                                     "--max-seconds",
                                     "60"};
    args.insert(args.end(), extra.begin(), extra.end());
    // argv points into the strings of `args`, so `args` must not change from here until the spawn.
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Truncating matters: the caller waits for a line in this log, and one left by an earlier run
    // would end the wait too soon.
    posix_spawn_file_actions_addopen(&actions, 1, "/tmp/qb_bench_server.log", O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // The actions run in the order they were added, so stderr joins stdout in the log only because
    // the open comes first.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        // The pid is unspecified after a failed spawn; -1 is what stop_server takes as nothing to
        // stop.
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void stop_server(pid_t pid) {
    // This check must stay: kill with pid -1 signals every process the user may signal, and with 0
    // the whole process group.
    if (pid <= 0) {
        return;
    }
    kill(pid, SIGTERM);
    int status;
    // Waiting reaps the child and makes sure it is gone before the next one is started.
    waitpid(pid, &status, 0);
}

// CPU time of the calling thread, to tell work from waiting.
double thread_cpu_ms() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

// Binds a socket to port 0, which makes the system choose an unused port, reads the number back
// and closes the socket so that the server can bind it.
int free_port() {
    ENetSocket s = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    ENetAddress a = {};
    enet_address_set_host_ip(&a, "127.0.0.1");
    enet_socket_bind(s, &a);
    enet_socket_get_address(s, &a);
    enet_socket_destroy(s);
    return a.port;
}

// Map start from the local server over loopback -> every chunk meshed. The
// transfer may well be over inside the connect's settle second, so the times
// are taken inside the handlers: at the map start, and after the state data's
// map step once the workers have returned every chunk.
Clock::time_point loopback_start, loopback_last_byte, loopback_meshed;
bool loopback_done = false;

// The time is taken before the real handler runs, so that handler's own work counts towards the
// transfer.
void bench_map_start(const uint8_t* payload, size_t length) {
    loopback_start = Clock::now();
    read_PacketMapStart(payload, length);
}

// Runs the real handler and then waits for the meshes right here, so the network call that
// delivered the packet does not return until they are back or 10 s have passed.
void bench_state_data(const uint8_t* payload, size_t length) {
    loopback_last_byte = Clock::now();
    read_PacketStateData(payload, length);
    chunk_drain_updates();
    loopback_done = collect(CHUNK_QUEUE_ALL_JOBS, 10.0) == CHUNK_QUEUE_ALL_JOBS;
    loopback_meshed = Clock::now();
}

void BM_LoopbackTransferToMeshed(benchmark::State& state) {
    setup_once();
    if (support_read_bytes(reference_map).empty()) {
        state.SkipWithError("reference map missing");
        return;
    }
    // From here both packets go through the timing wrappers, which pass them on to the real
    // readers.
    network_set_handler(PACKET_MAP_START, bench_map_start);
    network_set_handler(PACKET_STATE_DATA, bench_state_data);
    double transfer_ms = 0, total_ms = 0, finish_ms = 0;
    for (auto _ : state) {
        int port = free_port();
        pid_t server = spawn_server(port, {});
        // Wait until the server listens (it logs the line after binding).
        for (int i = 0; i < 500; i++) {
            // The log is read afresh up to 500 times, 10 ms apart. After about 5 s without the
            // line the connect is tried anyway.
            std::vector<uint8_t> text = support_read_bytes("/tmp/qb_bench_server.log");
            if (std::string(text.begin(), text.end()).find("listening on") != std::string::npos) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // This has to be cleared before connecting, since the handler may already set it during
        // the connect.
        loopback_done = false;
        bool ok = network_connect(("ulo://127.0.0.1:" + std::to_string(port)).c_str());
        auto until = Clock::now() + std::chrono::seconds(10);
        while (ok && !loopback_done && Clock::now() < until) {
            // Polled without a sleep, so no waiting interval is added to the measured times.
            network_update();
        }
        if (!ok || !loopback_done) {
            state.SkipWithError("no map from the local server");
            stop_server(server);
            break;
        }
        transfer_ms += std::chrono::duration<double, std::milli>(loopback_last_byte - loopback_start).count();
        finish_ms += std::chrono::duration<double, std::milli>(loopback_meshed - loopback_last_byte).count();
        total_ms += std::chrono::duration<double, std::milli>(loopback_meshed - loopback_start).count();
        network_disconnect();
        stop_server(server);
    }
    // Puts the normal handlers back for the benchmarks that follow; the break above ends up here
    // too.
    handlers_register();
    state.counters["transfer_ms"] = transfer_ms / double(state.iterations());
    state.counters["last_byte_to_meshed_ms"] = finish_ms / double(state.iterations());
    state.counters["start_to_meshed_ms"] = total_ms / double(state.iterations());
}
// The library's own time for this one includes starting and stopping the server. The counters hold
// the transfer figures.
BENCHMARK(BM_LoopbackTransferToMeshed)->Unit(benchmark::kMillisecond)->Iterations(3);

// A server on this process's own thread sending `rate` block edits a second
// spread over the map, for `seconds`, to the client connected to it.
struct EditServer {
    ENetHost* host = nullptr;
    int port = 0;
    std::atomic<bool> stop{false};
    std::atomic<bool> go{false}; // the edits start when the client is in its frame loop
    std::atomic<int> sent{0};
    // Not atomic: the client writes it before setting `go`, and the thread reads it only after
    // seeing `go`, which is what makes the value visible there.
    Clock::time_point started;
    std::thread thread;
    // Port 0 lets the system pick, and `port` is filled in before the thread starts. From then on
    // the host belongs to the thread until finish has joined it.
    void start(int rate, double seconds) {
        ENetAddress a = {};
        enet_address_set_host_ip(&a, "127.0.0.1");
        host = enet_host_create(&a, 1, 1, 0, 0);
        // Both ends of an ENet connection must use the same compressor.
        enet_host_compress_with_range_coder(host);
        ENetAddress bound = {};
        enet_socket_get_address(host->socket, &bound);
        port = bound.port;
        thread = std::thread([this, rate, seconds] {
            ENetPeer* peer = nullptr;
            Clock::time_point begin = {};
            uint32_t seed = 12345;
            while (!stop) {
                ENetEvent e;
                // Waits up to 1 ms for an event, which paces the outer loop and lets `stop` be
                // noticed soon.
                while (enet_host_service(host, &e, 1) > 0) {
                    if (e.type == ENET_EVENT_TYPE_CONNECT) {
                        peer = e.peer;
                    } else if (e.type == ENET_EVENT_TYPE_RECEIVE) {
                        enet_packet_destroy(e.packet);
                    }
                }
                // The loop keeps servicing the host before `go`, since the client's handshake
                // needs it.
                if (!peer || !go) {
                    continue;
                }
                // `begin` is still the clock's epoch on the first pass after `go`, so the schedule
                // is counted from `started`.
                if (sent == 0 && begin < started) {
                    begin = started;
                }
                double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
                // Past the end no more edits are made, but the host is still serviced so that
                // those under way can arrive.
                if (elapsed > seconds) {
                    continue;
                }
                // The count due follows from the time, not from the number of passes, so a late
                // pass catches up: at 1000 a second, 10.5 ms in, 10 edits are due, and if 7 are
                // out, 3 go now.
                int due = int(elapsed * rate);
                while (sent < due) {
                    // The fixed seed gives the same sequence of edits in each run; the unsigned
                    // product simply wraps.
                    seed = seed * 1664525u + 1013904223u;
                    uint8_t message[15] = {PACKET_BLOCK_EDIT};
                    // Destroying and building alternate, starting with destroy. The first two
                    // coordinates fall in 0 to 511 and the third in 30 to 59.
                    PacketBlockEdit edit = {1, uint8_t(sent % 2 ? BLOCK_ACTION_BUILD : BLOCK_ACTION_DESTROY),
                                            int32_t(seed % 512), int32_t((seed >> 9) % 512),
                                            int32_t(30 + (seed >> 18) % 30)};
                    // After the packet id 14 bytes are left, so PacketBlockEdit must not be larger
                    // than that.
                    memcpy(message + 1, &edit, sizeof(edit));
                    enet_peer_send(peer, 0, enet_packet_create(message, 15, ENET_PACKET_FLAG_RELIABLE));
                    sent++;
                }
                enet_host_flush(host);
            }
        });
    }
    void finish() {
        // The order matters: the thread uses the host until it has ended. Every path after start
        // must come through here, because destroying a running std::thread ends the program.
        stop = true;
        thread.join();
        enet_host_destroy(host);
    }
};

// 1000 edits a second at 60 frames a second: the main thread's network work per
// frame, and how many frames until the meshes of a frame's edits are back.
void BM_BlockEditsPerFrame(benchmark::State& state) {
    setup_once();
    network_set_handler(PACKET_BLOCK_EDIT, read_PacketBlockEdit);
    players[1].block_color[0] = 200;
    EditServer server;
    const double seconds = 4.0;
    server.start(1000, seconds);
    if (!network_connect(("ulo://127.0.0.1:" + std::to_string(server.port)).c_str())) {
        state.SkipWithError("could not connect");
        server.finish();
        return;
    }
    // Throws away results already waiting, which would otherwise be taken for meshes of the first
    // frames.
    collect(queue_count(chunk_result_queue), 0.1);
    server.started = Clock::now();
    server.go = true;
    std::vector<double> work_ms, cpu_ms;
    int worst_frames = 0;
    long latency_frames_total = 0, batches = 0;
    for (auto _ : state) {
        auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < end) {
            auto frame_start = Clock::now();
            double c0 = thread_cpu_ms();
            auto t0 = Clock::now();
            network_update();
            int jobs = chunk_drain_updates(); // the renderer's step of the same frame
            auto t1 = Clock::now();
            // CPU time stands beside the wall time because the latter also grows when the workers
            // push this thread off its core.
            cpu_ms.push_back(thread_cpu_ms() - c0);
            work_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            // The rest of the frame: wait for this frame's meshes, counting
            // frame boundaries (1/60 s) until they are all back.
            auto frame = std::chrono::duration<double>(1.0 / 60.0);
            int got = 0;
            auto deadline = t1 + std::chrono::seconds(1);
            while (got < jobs && Clock::now() < deadline) {
                // Asks for one result at a time with a 1 ms limit, so the one-second deadline is
                // checked often.
                got += collect(1, 0.001);
            }
            double waited = std::chrono::duration<double>(Clock::now() - frame_start).count();
            // Counted from the start of the frame: 10 ms gives 1 frame and 20 ms gives 2.
            int frames = 1 + int(waited / frame.count());
            if (jobs > 0) {
                // 99 marks a batch whose meshes did not all return in time. Frames without jobs
                // are left out of both figures.
                worst_frames = std::max(worst_frames, got < jobs ? 99 : frames);
                latency_frames_total += frames;
                batches++;
            }
            std::this_thread::sleep_until(frame_start + std::chrono::duration_cast<Clock::duration>(frame));
        }
    }
    // The client leaves while the server thread is still servicing its host, so the disconnect can
    // be answered.
    network_disconnect();
    server.finish();
    // The median, p99 and maximum are read by index and need the sorted order: of 240 frames, p99
    // is index 237.
    std::sort(work_ms.begin(), work_ms.end());
    state.counters["edits_sent"] = double(server.sent.load());
    state.counters["frames"] = double(work_ms.size());
    state.counters["net_ms_median"] = work_ms[work_ms.size() / 2];
    state.counters["net_ms_p99"] = work_ms[work_ms.size() * 99 / 100];
    state.counters["net_ms_max"] = work_ms.back();
    std::sort(cpu_ms.begin(), cpu_ms.end());
    state.counters["net_cpu_ms_median"] = cpu_ms[cpu_ms.size() / 2];
    state.counters["net_cpu_ms_p99"] = cpu_ms[cpu_ms.size() * 99 / 100];
    state.counters["net_cpu_ms_max"] = cpu_ms.back();
    state.counters["mesh_frames_avg"] = batches ? double(latency_frames_total) / double(batches) : 0;
    state.counters["mesh_frames_worst"] = worst_frames;
}
// One iteration is enough, as the body runs its own loop of 4 seconds.
BENCHMARK(BM_BlockEditsPerFrame)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
