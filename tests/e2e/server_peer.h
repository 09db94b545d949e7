// The local game server as a test peer sees it: the real executable started on
// a free loopback port with a bounded run time, and ENet clients that greet,
// download the map, join and send messages as a game client does.
#pragma once

#include "shared/protocol/packets.h"
#include "shared/vxl.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <deque>
#include <enet/enet.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <libdeflate.h>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using Clock = std::chrono::steady_clock;

struct EnetInit {
    EnetInit() { enet_initialize(); }
    ~EnetInit() { enet_deinitialize(); }
};
inline EnetInit enet_init;

inline std::string temp_dir() {
    char pattern[] = "/tmp/qb_server_test_XXXXXX";
    const char* dir = mkdtemp(pattern);
    return dir ? dir : "/tmp";
}

// A folder of the test's own, removed with everything in it at the end.
struct TempDir {
    std::string path = temp_dir();
    ~TempDir() { std::filesystem::remove_all(path); }
};

inline std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A port nobody uses right now on loopback, for UDP.
inline uint16_t free_port() {
    ENetSocket s = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    ENetAddress a{};
    enet_address_set_host_ip(&a, "127.0.0.1");
    a.port = 0;
    enet_socket_bind(s, &a);
    enet_socket_get_address(s, &a);
    enet_socket_destroy(s);
    return a.port;
}

// The real server executable, its stderr in a file of the test's folder.
struct ServerProcess {
    pid_t pid = -1;
    uint16_t port = 0;
    std::string dir, log_path;
    int status = -1;
    // With a console, the server's standard input is a pipe the test writes
    // command lines into; without, it is /dev/null.
    bool with_console = false;
    int console_fd = -1;

    TempDir folder;

    bool start(std::vector<std::string> args, uint16_t fixed_port = 0) {
        dir = folder.path;
        log_path = dir + "/server.log";
        port = fixed_port != 0 ? fixed_port : free_port();
        int console_pipe[2] = {-1, -1};
        if (with_console && pipe(console_pipe) != 0) {
            return false;
        }
        args.insert(args.begin(), {QB_RUN_DIR "/quarrybound-server", "--port", std::to_string(port)});
        bool has_lan = false, has_max = false;
        for (const std::string& a : args) {
            has_lan = has_lan || a == "--lan-ports";
            has_max = has_max || a == "--max-seconds";
        }
        if (!has_lan) {
            args.insert(args.end(), {"--lan-ports", "none"});
        }
        if (!has_max) {
            args.insert(args.end(), {"--max-seconds", "30"});
        }
        pid = fork();
        if (pid == 0) {
            int fd = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 2);
            int input = with_console ? console_pipe[0] : open("/dev/null", O_RDONLY);
            dup2(input, 0);
            if (with_console) {
                close(console_pipe[1]);
            }
            std::vector<char*> argv;
            for (std::string& a : args) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        if (with_console) {
            close(console_pipe[0]);
            console_fd = console_pipe[1];
        }
        return wait_log("listening on", 10);
    }
    // Types one line on the server's console.
    bool console(const std::string& line) {
        std::string text = line + "\n";
        return console_fd >= 0 &&
               write(console_fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
    std::string log() const { return read_file(log_path); }
    // Reaps the process if it has ended; true while it runs.
    bool running() {
        if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
        }
        return pid > 0;
    }
    bool wait_log(const std::string& text, double seconds) {
        auto until = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < until) {
            if (log().find(text) != std::string::npos) {
                return true;
            }
            if (!running()) {
                return log().find(text) != std::string::npos;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // Waits for the process to end by itself; false after `seconds`.
    bool wait_exit(double seconds) {
        auto until = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < until) {
            if (!running()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    ~ServerProcess() {
        if (console_fd >= 0) {
            close(console_fd);
        }
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

struct Message {
    uint8_t id;
    std::vector<uint8_t> payload;
};

// One ENet connection to the server, as a client makes it.
struct TestClient {
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    std::deque<Message> inbox;
    bool disconnected = false;
    uint32_t disconnect_reason = 0;
    int player_id = -1;

    ~TestClient() {
        if (host != nullptr) {
            enet_host_destroy(host);
        }
    }
    // `from` is the loopback address the client sends from (all of
    // 127.0.0.0/8 is this machine), so that tests can tell clients apart by
    // address as a server does.
    bool connect(uint16_t port, uint32_t version = 3, const char* from = nullptr) {
        ENetAddress source{};
        if (from != nullptr) {
            enet_address_set_host_ip(&source, from);
        }
        host = enet_host_create(from != nullptr ? &source : nullptr, 1, 1, 0, 0);
        enet_host_compress_with_range_coder(host);
        ENetAddress a{};
        enet_address_set_host_ip(&a, "127.0.0.1");
        a.port = port;
        peer = enet_host_connect(host, &a, 1, version);
        ENetEvent e;
        return enet_host_service(host, &e, 2500) > 0 && e.type == ENET_EVENT_TYPE_CONNECT;
    }
    void pump(uint32_t wait_ms) {
        ENetEvent e;
        int r = enet_host_service(host, &e, wait_ms);
        while (r > 0) {
            if (e.type == ENET_EVENT_TYPE_RECEIVE) {
                Message m{e.packet->data[0], {e.packet->data + 1, e.packet->data + e.packet->dataLength}};
                inbox.push_back(std::move(m));
                enet_packet_destroy(e.packet);
            } else if (e.type == ENET_EVENT_TYPE_DISCONNECT) {
                disconnected = true;
                disconnect_reason = e.data;
            }
            r = enet_host_check_events(host, &e);
        }
    }
    // The next message of this id (skipping others, which are dropped, unless
    // `keep_others`); false after `seconds`.
    bool wait_for(uint8_t id, Message* out, double seconds = 5, std::vector<Message>* skipped = nullptr) {
        auto until = Clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            while (!inbox.empty()) {
                Message m = std::move(inbox.front());
                inbox.pop_front();
                if (m.id == id) {
                    *out = std::move(m);
                    return true;
                }
                if (skipped != nullptr) {
                    skipped->push_back(std::move(m));
                }
            }
            if (Clock::now() >= until || disconnected) {
                return false;
            }
            pump(5);
        }
    }
    bool wait_disconnect(double seconds) {
        auto until = Clock::now() + std::chrono::duration<double>(seconds);
        while (!disconnected && Clock::now() < until) {
            pump(5);
        }
        return disconnected;
    }
    void send(uint8_t id, const void* payload, size_t length) {
        ENetPacket* p = enet_packet_create(nullptr, length + 1, ENET_PACKET_FLAG_RELIABLE);
        p->data[0] = id;
        memcpy(p->data + 1, payload, length);
        enet_peer_send(peer, 0, p);
        enet_host_flush(host);
    }
    template <class T>
    void send(uint8_t id, const T& record) {
        send(id, &record, sizeof record);
    }
    void leave() {
        enet_peer_disconnect(peer, 0);
        ENetEvent e;
        while (enet_host_service(host, &e, 1000) > 0) {
            if (e.type == ENET_EVENT_TYPE_RECEIVE) {
                enet_packet_destroy(e.packet);
            } else if (e.type == ENET_EVENT_TYPE_DISCONNECT) {
                break;
            }
        }
    }

    // The whole transfer: start, (cached answer), chunks, state data.
    struct Transfer {
        PacketMapStart start{};
        std::vector<uint8_t> compressed;
        int chunks = 0;
        PacketStateDataFull state{};
        double seconds = 0;
    };
    bool receive_map(Transfer* t, bool cached = false, double start_seconds = 5) {
        Message m;
        if (!wait_for(PACKET_MAP_START, &m, start_seconds) ||
            !packet_map_start_decode(m.payload, &t->start)) {
            return false;
        }
        PacketMapCached answer{static_cast<uint8_t>(cached)};
        auto begin = Clock::now();
        send(PACKET_MAP_CACHED, answer);
        for (;;) {
            std::vector<Message> other;
            if (!wait_for(PACKET_STATE_DATA, &m, 10, &other)) {
                return false;
            }
            for (const Message& o : other) {
                if (o.id == PACKET_MAP_CHUNK) {
                    t->compressed.insert(t->compressed.end(), o.payload.begin(), o.payload.end());
                    t->chunks++;
                }
            }
            break;
        }
        t->seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        if (!packet_state_data_decode(m.payload, &t->state)) {
            return false;
        }
        player_id = t->state.head.player_id;
        return true;
    }
    // Sends the join request and waits for the own spawn.
    bool join(uint8_t team, const char* name, PacketSpawnPlayer* spawn = nullptr) {
        PacketPlayerInfo info{};
        info.head.player_id = static_cast<uint8_t>(player_id);
        info.head.team = team;
        info.head.tool = TOOL_GUN;
        info.head.red = 200;
        snprintf(info.name, sizeof info.name, "%s", name);
        uint8_t buffer[64];
        send(PACKET_PLAYER_INFO, buffer, packet_player_info_encode(info, buffer));
        Message m;
        PacketSpawnPlayer s;
        while (wait_for(PACKET_SPAWN_PLAYER, &m)) {
            if (packet_spawn_player_decode(m.payload, &s) && s.head.player_id == player_id) {
                if (spawn != nullptr) {
                    *spawn = s;
                }
                return true;
            }
        }
        return false;
    }
};

// Inflates a zlib stream, growing the output as the client does.
inline std::vector<uint8_t> inflate(const std::vector<uint8_t>& in) {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    std::vector<uint8_t> out(1 << 20);
    size_t got = 0;
    for (;;) {
        libdeflate_result r =
            libdeflate_zlib_decompress(d, in.data(), in.size(), out.data(), out.size(), &got);
        if (r == LIBDEFLATE_INSUFFICIENT_SPACE && out.size() < (64u << 20)) {
            out.resize(out.size() + (1 << 20));
            continue;
        }
        out.resize(r == LIBDEFLATE_SUCCESS ? got : 0);
        break;
    }
    libdeflate_free_decompressor(d);
    return out;
}

// A bumpy, many-coloured map that compresses to dozens of pieces, written
// into the test folder.
inline std::string write_test_map(const std::string& dir) {
    VxlMap map{};
    vxl_create(&map, 512, 512, 64, nullptr, 0);
    std::mt19937 random(7);
    for (int y = 0; y < 512; y += 2) {
        for (int x = 0; x < 512; x += 2) {
            int top = 40 + static_cast<int>(random() % 20);
            for (int z = top; z < 63; z++) {
                vxl_set(&map, x, y, z, random() & 0xFFFFFF);
            }
        }
    }
    std::string path = dir + "/bumpy.vxl";
    vxl_write_file(&map, path.c_str());
    vxl_free(&map);
    return path;
}

inline bool map_from(const std::vector<uint8_t>& raw, VxlMap* map) {
    *map = {};
    return vxl_create(map, 512, 512, 64, raw.data(), raw.size());
}
