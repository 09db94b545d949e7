// quarrybound-server: the game server. It serves its maps, relays what its
// players do and referees the game; --max-seconds bounds a run, SIGINT and
// SIGTERM end it gracefully.
#include "server_run.h"

int main(int argc, char** argv) {
    return server_run(argc, argv, nullptr);
}
