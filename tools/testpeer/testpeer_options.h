// The test peer's own options, taken from the command line before the
// server's: --script FILE, --log FILE, --load N, --duration S.
#pragma once

#include <vector>

struct ServerOptions;

struct TestpeerOptions {
    char script_path[512] = "";
    char log_path[512] = "";
    int load_players = 0;
    float load_duration = 0;
};

// What --help shows after the server's options.
const char* testpeer_options_usage();

// Takes the test peer's options out of argv; every other argument (argv[0]
// first) goes to `rest` for the server's parser. False (after logging why)
// on a missing or malformed value.
bool testpeer_options_take(TestpeerOptions* options, int argc, char** argv, std::vector<char*>* rest);

// Whether the peer's options fit the server's: a load run is bounded in time
// and fits the player slots beside the bots. Logs why not.
bool testpeer_options_check(const TestpeerOptions& options, const ServerOptions& server);
