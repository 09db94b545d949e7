// One match of an end-to-end test (see e2e_match.h).
#include "e2e_match.h"

#include "server_process.h"

#include <enet/enet.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

// Sends the server a LAN probe over a throwaway socket and returns the raw reply. Waits at most
// 500 ms; a failed socket, a failed send or silence gives an empty string.
std::string lan_description(uint16_t port) {
    ENetSocket s = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    if (s == ENET_SOCKET_NULL) {
        return {};
    }
    ENetAddress to{};
    enet_address_set_host_ip(&to, "127.0.0.1");
    to.port = port;
    char probe[] = "HELLOLAN";
    // The length is 8, the letters of the probe without the terminating zero that the array also
    // holds.
    ENetBuffer out{probe, 8};
    std::string reply;
    if (enet_socket_send(s, &to, &out, 1) == 8) {
        uint32_t wait = ENET_SOCKET_WAIT_RECEIVE;
        if (enet_socket_wait(s, &wait, 500) == 0 && (wait & ENET_SOCKET_WAIT_RECEIVE)) {
            char data[512];
            ENetBuffer in{data, sizeof data};
            ENetAddress from{};
            int got = enet_socket_receive(s, &from, &in, 1);
            if (got > 0) {
                reply.assign(data, static_cast<size_t>(got));
            }
        }
    }
    enet_socket_destroy(s);
    return reply;
}

std::string console_path(const E2eMatch& match) {
    return match.dir + "/console";
}

// Starts the server as recorded in the match; true once its loop answers.
bool spawn_server(E2eMatch* match, double seconds) {
    // The arguments come from the match, so a restart runs exactly the command line that
    // e2e_match_serve recorded. The loop also ends when the process dies, so a server that fails
    // at once does not use up the whole time limit.
    match->server =
        e2e_spawn(match->server_argv, match->dir, match->with_console ? console_path(*match) : "/dev/null");
    auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < until && e2e_running(match->server)) {
        if (support_server_answers("127.0.0.1", static_cast<uint16_t>(match->port), 50)) {
            return true;
        }
    }
    return false;
}

bool connect_client(const std::string& address, const std::string& dir, E2eProcess* client,
                    std::string* window, const std::vector<std::string>& client_args, double seconds) {
    std::vector<std::string> argv = {QB_RUN_DIR "/quarrybound"};
    argv.insert(argv.end(), client_args.begin(), client_args.end());
    argv.push_back("-" + address);
    *client = e2e_spawn(argv, dir);
    if (!e2e_wait_for_text(client->output, "Connection to " + address + " successful", seconds)) {
        return false;
    }
    *window = e2e_find_window("Quarrybound.*", seconds, client);
    return !window->empty();
}

} // namespace

// The client goes before the server. The console descriptor is closed last, because a FIFO without
// a writer would report end of input to a server still reading it.
E2eMatch::~E2eMatch() {
    if (e2e_running(client)) {
        e2e_stop(client);
    }
    if (e2e_running(server)) {
        e2e_stop(server);
    }
    if (console_fd >= 0) {
        close(console_fd);
    }
}

// The client lives only as long as this object, so keep it in scope while the test needs the
// player.
E2eClient::~E2eClient() {
    if (e2e_running(process)) {
        e2e_stop(process);
    }
}

// Set with_console before calling, since it decides where the server's input comes from. The port
// and address recorded here are what the connecting and player-counting functions use later.
bool e2e_match_serve(E2eMatch* match, const std::string& dir, const std::string& program,
                     std::vector<std::string> args, double seconds) {
    match->dir = dir;
    match->port = e2e_free_udp_port();
    match->address = "ulo://127.0.0.1:" + std::to_string(match->port);
    bool has_lan = false;
    for (const std::string& a : args) {
        has_lan = has_lan || a == "--lan-ports";
    }
    // Both inserts go to the front, the later one ending up first, which gives: program, --port,
    // 40000, --lan-ports, none, then the caller's arguments. A caller's own --lan-ports suppresses
    // the default.
    if (!has_lan) {
        args.insert(args.begin(), {"--lan-ports", "none"});
    }
    args.insert(args.begin(), {program, "--port", std::to_string(match->port)});
    match->server_argv = args;
    if (match->with_console && match->console_fd < 0) {
        // Read and write: the FIFO never reports the end of its input, and
        // the server's open does not wait for a writer.
        unlink(console_path(*match).c_str());
        // mkfifo fails on an existing path, which is why the old one is unlinked first. The FIFO
        // must exist before the server is spawned, because the child opens it as its standard
        // input.
        if (mkfifo(console_path(*match).c_str(), 0600) != 0 ||
            (match->console_fd = open(console_path(*match).c_str(), O_RDWR)) < 0) {
            return false;
        }
    }
    return spawn_server(match, seconds);
}

bool e2e_match_restart(E2eMatch* match, double seconds) {
    e2e_stop(match->server);
    return spawn_server(match, seconds);
}

// True means the whole line entered the FIFO, not that the server has acted on it. The match
// itself holds the read end open too, so a line written while the server is down waits for the
// next one. Without a console the result is false.
bool e2e_match_console(const E2eMatch& match, const std::string& line) {
    std::string text = line + "\n";
    return match.console_fd >= 0 &&
           write(match.console_fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

bool e2e_match_connect(E2eMatch* match, const std::vector<std::string>& client_args, double seconds) {
    return connect_client(match->address, match->dir, &match->client, &match->window, client_args, seconds);
}

// Fill in client->dir first; the match supplies only the address. The process and window land in
// the E2eClient, leaving the match's own client untouched.
bool e2e_match_connect_client(const E2eMatch& match, E2eClient* client,
                              const std::vector<std::string>& client_args, double seconds) {
    return connect_client(match.address, client->dir, &client->process, &client->window, client_args,
                          seconds);
}

// With exceptions turned off, an empty or malformed reply parses to a discarded value, which is
// not an object. So no answer, bad JSON and a missing field all give -1, while 0 means an empty
// server.
int e2e_match_players(const E2eMatch& match) {
    nlohmann::json j =
        nlohmann::json::parse(lan_description(static_cast<uint16_t>(match.port)), nullptr, false);
    return j.is_object() ? j.value("players_current", -1) : -1;
}

bool e2e_match_join(E2eMatch* match, const std::string& team_key, const std::string& weapon_key,
                    double seconds) {
    return e2e_match_join_window(*match, match->window, team_key, weapon_key, seconds);
}

// A join is recognised by the player count rising, so the count is taken before any key is sent:
// with 1 player before, it waits for 2. Another player arriving meanwhile would count as well, so
// let clients join one after the other. An empty weapon key skips the menu step.
bool e2e_match_join_window(const E2eMatch& match, const std::string& window, const std::string& team_key,
                           const std::string& weapon_key, double seconds) {
    int before = e2e_match_players(match);
    if (before < 0) {
        return false;
    }
    e2e_key(window, team_key);
    if (!weapon_key.empty()) {
        // The weapon menu opens on the team key's release.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        e2e_key(window, weapon_key);
    }
    auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < until) {
        if (e2e_match_players(match) > before) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Only records where a server is, without starting one. On a fresh match the server's pid stays
// -1, so the destructor leaves that server alone.
void e2e_match_at(E2eMatch* match, const std::string& dir, int port) {
    match->dir = dir;
    match->port = port;
    match->address = "ulo://127.0.0.1:" + std::to_string(port);
}

// Serves, then connects, since the client needs the address that serving records. A failure prints
// the output of the program concerned; whatever was started runs on until the match is destroyed.
bool e2e_match_open(E2eMatch* match, const std::string& dir, const std::string& program,
                    std::vector<std::string> args, const std::vector<std::string>& client_args) {
    if (!e2e_match_serve(match, dir, program, std::move(args))) {
        fprintf(stderr, "the server did not answer:\n%s\n", e2e_read(match->server.output).c_str());
        return false;
    }
    if (!e2e_match_connect(match, client_args)) {
        fprintf(stderr, "the client did not connect or show its window:\n%s\n",
                e2e_read(match->client.output).c_str());
        return false;
    }
    return true;
}
