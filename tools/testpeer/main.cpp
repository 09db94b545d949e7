// quarrybound-testpeer: the game server with the test suite's tools — the
// scripted peer (--script), the message log (--log) and the load generator
// (--load, --duration). It takes its own options off the command line and
// runs the server with the rest, so every server option works here too.
// None of this is in the product, quarrybound-server.
#include "testpeer_load.h"
#include "testpeer_log.h"
#include "testpeer_options.h"
#include "testpeer_script.h"

#include "server_link.h"
#include "server_run.h"

#include <enet/enet.h>
#include <vector>

namespace {

// Everything the peer keeps for one run.
struct TestPeer {
    TestpeerOptions options;
    Script script;
    TestpeerLoad load;
};

bool peer_prepare(void* user, const ServerOptions& server) {
    auto* peer = static_cast<TestPeer*>(user);
    if (!testpeer_options_check(peer->options, server)) {
        return false;
    }
    peer->script.next = 0;
    return peer->options.script_path[0] == '\0' ||
           testpeer_script_load(&peer->script, peer->options.script_path);
}

bool peer_started(void* user, Server* server) {
    auto* peer = static_cast<TestPeer*>(user);
    if (peer->options.log_path[0] != '\0' && !testpeer_log_open(server, peer->options.log_path)) {
        return false;
    }
    if (peer->options.load_players > 0) {
        TestpeerLoadPlan plan{server->options.bind, server->options.port, server->options.only_v4,
                              peer->options.load_players, peer->options.load_duration};
        testpeer_load_start(&peer->load, plan);
    }
    return true;
}

void peer_step(void* user, Server* server) {
    testpeer_script_run(server, &static_cast<TestPeer*>(user)->script);
}

const char* peer_done(void* user, Server* server) {
    auto* peer = static_cast<TestPeer*>(user);
    if (server->stop_requested) {
        return "the script's stop";
    }
    if (peer->options.load_players > 0 && testpeer_load_done(&peer->load)) {
        return "the end of the load run";
    }
    return nullptr;
}

void peer_stopping(void* user, Server*) {
    auto* peer = static_cast<TestPeer*>(user);
    if (peer->options.load_players > 0) {
        testpeer_load_stop(&peer->load);
    }
}

} // namespace

int main(int argc, char** argv) {
    static TestPeer peer;
    std::vector<char*> rest;
    if (!testpeer_options_take(&peer.options, argc, argv, &rest)) {
        return 2;
    }
    rest.push_back(nullptr);
    ServerRunExtras extras{
        &peer, testpeer_options_usage(), peer_prepare, peer_started, peer_step, peer_done, peer_stopping};
    return server_run(static_cast<int>(rest.size()) - 1, rest.data(), &extras);
}
