// A real ENet server on 127.0.0.1 for network tests: it runs on its own thread,
// decides per connect attempt whether to accept (by protocol version), records
// every message it receives, and runs scripted actions on its peer.
#pragma once

#include <enet/enet.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Runs an ENet server on a thread of its own and lets a test steer and inspect it from another.
// Test calls queue actions, which run() takes up between rounds of network events; connect
// attempts and messages flow back through lists that are copied out under the same mutex. The ENet
// host is serviced on the server thread alone, so whatever touches the peer has to go through
// act().
struct NetPeerMessage {
    std::vector<uint8_t> bytes; // id byte first
};

class NetPeer {
  public:
    // versions accepted; any other attempt is disconnected with reject_code.
    // port 0: any free port.
    explicit NetPeer(std::vector<uint32_t> accepted, uint32_t reject_code = 3, uint16_t port = 0)
        : accepted_(accepted), reject_(reject_code) {
        ENetAddress address = {};
        enet_address_set_host_ip(&address, "127.0.0.1");
        address.port = port;
        host_ = enet_host_create(&address, 4, 1, 0, 0);
        ENetAddress bound = {};
        // With port 0 the system picks the port at bind time, so the real number is read back from
        // the socket.
        enet_socket_get_address(host_->socket, &bound);
        port_ = bound.port;
        enet_host_compress_with_range_coder(host_);
        // Started last, when the host is ready and every member is constructed, including those
        // declared after the thread.
        thread_ = std::thread([this] { run(); });
    }
    ~NetPeer() {
        stop_ = true;
        // The thread still uses the host until it ends, so the join must come before the destroy.
        thread_.join();
        enet_host_destroy(host_);
    }
    int port() const { return port_; }

    // Runs fn on the server thread with the connected peer (or null).
    void act(std::function<void(ENetPeer*)> fn) {
        std::lock_guard lock(mutex_);
        actions_.push_back(std::move(fn));
    }
    void send(std::vector<uint8_t> bytes) {
        // The bytes are captured by copy because the action runs later on the server thread. If no
        // accepted peer is connected by then, the message is dropped.
        act([bytes](ENetPeer* peer) {
            if (peer) {
                enet_peer_send(peer, 0,
                               enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
            }
        });
    }
    void disconnect(uint32_t code) {
        act([code](ENetPeer* peer) {
            if (peer) {
                // Lets packets already queued go out first, so a send() followed by disconnect()
                // still delivers its message.
                enet_peer_disconnect_later(peer, code);
            }
        });
    }
    std::vector<NetPeerMessage> messages() {
        std::lock_guard lock(mutex_);
        return received_;
    }
    std::vector<uint32_t> attempts() {
        std::lock_guard lock(mutex_);
        return attempts_;
    }
    int graceful_disconnects() const { return graceful_; }
    // Waits (bounded) until a message with this id has arrived.
    bool wait_for(uint8_t id, int count = 1, int timeout_ms = 3000) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (std::chrono::steady_clock::now() < until) {
            int n = 0;
            for (auto& m : messages()) {
                n += !m.bytes.empty() && m.bytes[0] == id;
            }
            if (n >= count) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

  private:
    void run() {
        while (!stop_) {
            std::vector<std::function<void(ENetPeer*)>> todo;
            {
                std::lock_guard lock(mutex_);
                // Swapping the list out lets the actions run without the lock, so an action may
                // itself call act() or messages().
                todo.swap(actions_);
            }
            for (auto& fn : todo) {
                fn(peer_);
            }
            ENetEvent event;
            // Events are handled until 2 ms pass without one; only then are new actions and the
            // stop flag looked at.
            while (enet_host_service(host_, &event, 2) > 0) {
                if (event.type == ENET_EVENT_TYPE_CONNECT) {
                    {
                        std::lock_guard lock(mutex_);
                        // Recorded before the version is judged, so refused attempts are listed
                        // too.
                        attempts_.push_back(event.data);
                    }
                    bool ok = false;
                    for (uint32_t v : accepted_) {
                        ok |= v == event.data;
                    }
                    if (ok) {
                        peer_ = event.peer;
                    } else {
                        enet_peer_disconnect(event.peer, reject_);
                    }
                } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                    std::lock_guard lock(mutex_);
                    received_.push_back({std::vector<uint8_t>(
                        event.packet->data, event.packet->data + event.packet->dataLength)});
                    enet_packet_destroy(event.packet);
                } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
                    // A refused attempt never became peer_, so its disconnect is not counted.
                    if (event.peer == peer_) {
                        peer_ = nullptr;
                        graceful_++;
                    }
                }
            }
        }
    }

    std::vector<uint32_t> accepted_;
    uint32_t reject_;
    ENetHost* host_ = nullptr;
    // Read and written only by run() once the thread is going, hence no lock.
    ENetPeer* peer_ = nullptr;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> graceful_{0};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::function<void(ENetPeer*)>> actions_;
    std::vector<uint32_t> attempts_;
    std::vector<NetPeerMessage> received_;
};
