// One match of an end-to-end test: a server (the product or the test peer)
// on a free loopback port with a working folder of its own, the real client
// joining it, its window, and the team join through real key presses. Each
// step waits on state it can read: the server is ready when its loop answers
// a discovery probe, the window when the X server lists it, the join when
// the server counts one more player in the game (its LAN description). Only
// the client's connection is read from its log, where nothing else says it.
#pragma once

#include "e2e.h"

#include <string>
#include <vector>

struct E2eMatch {
    std::string dir;
    int port = 0;
    std::string address; // "ulo://127.0.0.1:<port>"
    // Set before e2e_match_serve: the server reads its console from a FIFO
    // in `dir` that the match holds open, so its input never ends.
    bool with_console = false;
    int console_fd = -1;
    std::vector<std::string> server_argv; // as started, for a restart
    E2eProcess server;
    E2eProcess client;
    std::string window;

    E2eMatch() = default;
    E2eMatch(const E2eMatch&) = delete;
    E2eMatch& operator=(const E2eMatch&) = delete;
    // Stops what still runs: the client first, then the server.
    ~E2eMatch();
};

// A further client of a match (a second player, a spectator) in a folder of
// its own (`dir`, set by the test), so that its config and logs are its own.
struct E2eClient {
    std::string dir;
    E2eProcess process;
    std::string window;

    E2eClient() = default;
    E2eClient(const E2eClient&) = delete;
    E2eClient& operator=(const E2eClient&) = delete;
    // Stops it if it still runs.
    ~E2eClient();
};

// Starts `program` in `dir` on a free port with the arguments (and
// `--lan-ports none` unless given); true once its loop answers.
bool e2e_match_serve(E2eMatch* match, const std::string& dir, const std::string& program,
                     std::vector<std::string> args, double seconds = 30);
// Starts the client (with `client_args` before the address) joining the
// server, waits for the connection and its window.
bool e2e_match_connect(E2eMatch* match, const std::vector<std::string>& client_args = {},
                       double seconds = 30);
// e2e_match_connect for a further client, started in `client->dir`.
bool e2e_match_connect_client(const E2eMatch& match, E2eClient* client,
                              const std::vector<std::string>& client_args = {}, double seconds = 30);
// Stops the server and starts it again on the same port with the same
// arguments (and console); true once its loop answers.
bool e2e_match_restart(E2eMatch* match, double seconds = 30);
// Types one line on the server's console (a match served with_console).
bool e2e_match_console(const E2eMatch& match, const std::string& line);
// Presses the team key, then the weapon key (none for a spectator); true once
// the server counts one more player in the game than before the keys.
bool e2e_match_join(E2eMatch* match, const std::string& team_key, const std::string& weapon_key,
                    double seconds = 20);
// e2e_match_join through another window of the match (a further client's).
bool e2e_match_join_window(const E2eMatch& match, const std::string& window, const std::string& team_key,
                           const std::string& weapon_key, double seconds = 20);
// Players in the server's game (bots included), from the LAN description it
// answers on its game port, or -1 when it does not answer.
int e2e_match_players(const E2eMatch& match);
// For a server the test runs itself (an in-process peer on `port`): sets
// the match's folder and address, so that e2e_match_connect joins it; there
// is no server process to wait for or stop.
void e2e_match_at(E2eMatch* match, const std::string& dir, int port);
// e2e_match_serve, then e2e_match_connect: the usual opening of a match.
// When a step fails, the output of the process that failed goes to stderr.
bool e2e_match_open(E2eMatch* match, const std::string& dir, const std::string& program,
                    std::vector<std::string> args, const std::vector<std::string>& client_args = {});
