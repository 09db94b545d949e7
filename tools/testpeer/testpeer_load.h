// The test peer's load generator (see testpeer_load.cpp): simulated players
// on a thread of their own, each with its own ENet host.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

// Whom the simulated players connect to, how many and for how long.
struct TestpeerLoadPlan {
    const char* address; // the server's bind address (static text)
    uint16_t port;
    bool only_v4;
    int players;
    float duration; // seconds, joins included
};

// The generator's thread and its two flags, owned by whoever starts it.
struct TestpeerLoad {
    std::thread thread;
    std::atomic<bool> finished{true};
    std::atomic<bool> abort{false};
};

// Starts the players' thread.
bool testpeer_load_start(TestpeerLoad* load, const TestpeerLoadPlan& plan);
// Whether the run is over (all left and the thread ended its work).
bool testpeer_load_done(const TestpeerLoad* load);
// Waits for the thread (after asking it to finish early, if still running).
void testpeer_load_stop(TestpeerLoad* load);
