// The server program's course: the options, the first map, the signals, the
// main loop and its end. quarrybound-server runs it as it is; the test peer
// adds its own work (a script, the message log, the load generator) through
// a ServerRunExtras record.
#pragma once

struct Server;
struct ServerOptions;

struct ServerRunExtras {
    void* user;        // handed to every hook
    const char* usage; // lines --help shows after the server's
    // With the parsed options, before ENet starts: false ends the run with
    // status 2 (after logging why).
    bool (*prepare)(void* user, const ServerOptions& options);
    // The server has started: false stops it with status 1.
    bool (*started)(void* user, Server* server);
    // Once per pass of the main loop, after the server's step.
    void (*step)(void* user, Server* server);
    // Why the run should end now, or null.
    const char* (*done)(void* user, Server* server);
    // Before the server stops.
    void (*stopping)(void* user, Server* server);
};

// Parses the command line (the server's options only), runs the server until
// a signal, --max-seconds or the extras end it, and returns the exit status.
int server_run(int argc, char** argv, const ServerRunExtras* extras);
