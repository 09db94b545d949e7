// The master list, version check and news: the pure readers, the default
// order and the flag table, then whole rounds of discovery_start and
// discovery_poll against a real HTTP server process on loopback.
#include "discovery/discovery.h"
#include "discovery/http.h"
#include "discovery/ping.h"
#include "test_http_peer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <lodepng.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace {

ServerEntry row(const char* name, int players, int ping, const char* country = "", const char* map = "") {
    ServerEntry e = {};
    snprintf(e.name, sizeof e.name, "%s", name);
    snprintf(e.country, sizeof e.country, "%s", country);
    snprintf(e.map, sizeof e.map, "%s", map);
    snprintf(e.identifier, sizeof e.identifier, "ulo://%s", name);
    e.players_current = players;
    e.ping = ping;
    return e;
}

std::vector<std::string> row_names() {
    std::lock_guard<std::mutex> guard(server_list_lock);
    std::vector<std::string> names;
    for (int i = 0; i < server_count; i++) {
        names.push_back(server_list[i].name);
    }
    return names;
}

void set_rows(std::vector<ServerEntry> rows) {
    discovery_shutdown();
    for (const ServerEntry& e : rows) {
        discovery_result(&e, 0, e.identifier);
    }
}

std::string base64(const std::vector<unsigned char>& bytes, bool padded) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        uint32_t v = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
        for (int s = 18; s >= 0; s -= 6) {
            out += alphabet[(v >> s) & 63];
        }
    }
    size_t left = bytes.size() - i;
    if (left > 0) {
        uint32_t v = bytes[i] << 16 | (left > 1 ? bytes[i + 1] << 8 : 0);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        if (left > 1) {
            out += alphabet[(v >> 6) & 63];
        }
        if (padded) {
            out += left == 1 ? "==" : "=";
        }
    }
    return out;
}

// A 3 x 2 picture with distinct pixels, as PNG bytes.
std::vector<unsigned char> small_png(std::vector<unsigned char>* pixels_out) {
    // Sized up front and filled by index: GCC 12 at -O3 misreads the growth
    // of repeated inserts as a write past the end (stringop-overflow).
    std::vector<unsigned char> pixels(6 * 4);
    for (int i = 0; i < 6; i++) {
        pixels[4 * i + 0] = static_cast<unsigned char>(40 * i);
        pixels[4 * i + 1] = 7;
        pixels[4 * i + 2] = static_cast<unsigned char>(200 - i);
        pixels[4 * i + 3] = 255;
    }
    unsigned char* png = nullptr;
    size_t size = 0;
    EXPECT_EQ(lodepng_encode32(&png, &size, pixels.data(), 3, 2), 0u);
    std::vector<unsigned char> bytes(png, png + size);
    free(png);
    *pixels_out = pixels;
    return bytes;
}

} // namespace

TEST(DiscoveryOrder, DefaultOrderAndResultsResort) {
    // LAN rows first in the order found, then players, then ping (unmeasured
    // first), then name.
    set_rows({row("b", 5, 80), row("lan1", 0, 30, "LAN"), row("a", 5, 80), row("c", 5, -1), row("d", 9, 300),
              row("lan2", 20, 10, "LAN"), row("e", 5, 20)});
    EXPECT_EQ(row_names(), (std::vector<std::string>{"lan1", "lan2", "d", "c", "e", "a", "b"}));

    // The user sorts by map; a ping result puts the default order back.
    {
        std::lock_guard<std::mutex> guard(server_list_lock);
        std::sort(server_list, server_list + server_count,
                  [](const ServerEntry& x, const ServerEntry& y) { return strcmp(x.name, y.name) > 0; });
    }
    discovery_result(nullptr, 0.0101f, "ulo://c");
    // LAN rows keep the order they stand in; the rest is back in the default order.
    EXPECT_EQ(row_names(), (std::vector<std::string>{"lan2", "lan1", "d", "c", "e", "a", "b"}));
    std::lock_guard<std::mutex> guard(server_list_lock);
    EXPECT_EQ(server_list[3].ping, 11); // rounded up to whole milliseconds
}

TEST(DiscoveryFlags, LooksCountriesUpInTheFlagTable) {
    struct Case {
        const char* country;
        int icon;
    } cases[] = {{"AD", 64},       {"AE", 65}, {"LA", 64 + 125}, {"LAN", 64 + 126}, {"LB", 64 + 127},
                 {"ZW", 64 + 250}, {"", 63},   {"XX", 63},       {"ad", 63},        {"ZZ", 63}};
    for (const Case& c : cases) {
        EXPECT_EQ(discovery_flag_icon(c.country), c.icon) << c.country;
    }
}

TEST(DiscoveryMasterList, FillsRowsTotalsAndTheAddressMap) {
    const char* list =
        "\xEF\xBB\xBF["
        R"({"name":"Alpha","map":"hallway","game_mode":"ctf","players_current":3,"players_max":12,)"
        R"("identifier":"ulo://16777343:32887","country":"DE"},)"
        R"({"name":"No address","players_current":7,"players_max":"many"},)"
        R"({"name":"A name longer than thirty-one characters","map":"a map name that is too long",)"
        R"("game_mode":"longmode","identifier":"ulo://127.0.0.2:4000","country":"GBRX"},)"
        R"(42, {"name":"Named host","identifier":"ulo://master.invalid:1"}])";
    // A LAN server found before the list came stays listed, first.
    discovery_shutdown();
    ServerEntry lan = row("Cellar", 1, 5, "LAN");
    discovery_lan_result(&lan, 1);
    PingMap* map = discovery_read_master_list(list, strlen(list));
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->targets.count, 2); // neither the row without identifier nor the named host
    std::lock_guard<std::mutex> guard(server_list_lock);
    ASSERT_EQ(server_count, 6);
    EXPECT_EQ(player_total, 10);
    EXPECT_STREQ(server_list[0].name, "Cellar");
    EXPECT_STREQ(server_list[1].name, "No address");
    EXPECT_EQ(server_list[1].players_max, 0);
    EXPECT_EQ(server_list[1].ping, -1);
    EXPECT_STREQ(server_list[1].identifier, "");
    EXPECT_STREQ(server_list[2].name, "Alpha");
    EXPECT_STREQ(server_list[2].country, "DE");
    const ServerEntry* cut = nullptr;
    for (int i = 0; i < server_count; i++) {
        if (server_list[i].name[0] == 'A' && server_list[i].name[1] == ' ') {
            cut = &server_list[i];
        }
    }
    ASSERT_NE(cut, nullptr);
    EXPECT_STREQ(cut->name, "A name longer than thirty-one c");
    EXPECT_STREQ(cut->map, "a map name that is t");
    EXPECT_STREQ(cut->game_mode, "longmod");
    EXPECT_STREQ(cut->country, "GBR");
    ENetAddress alpha;
    enet_address_set_host_ip(&alpha, "127.0.0.1");
    PingTarget* target = hashmap_get(map->targets, PingKey{alpha.host, 32887, 0});
    ASSERT_NE(target, nullptr);
    EXPECT_STREQ(target->identifier, "ulo://16777343:32887");
    ping_map_free(map);
}

TEST(DiscoveryMasterList, AnythingButAnArrayGivesNoRows) {
    discovery_shutdown();
    for (const char* body : {"", "{}", "not json", "[1,2", "\"text\""}) {
        PingMap* map = discovery_read_master_list(body, strlen(body));
        EXPECT_EQ(map->targets.count, 0);
        ping_map_free(map);
        std::lock_guard<std::mutex> guard(server_list_lock);
        EXPECT_EQ(server_count, 0) << body;
    }
}

TEST(DiscoveryNews, DecodesBase64PicturesWithAndWithoutPadding) {
    struct Case {
        const char* text;
        const char* bytes;
    } cases[] = {{"TWFu", "Man"}, {"TWE=", "Ma"}, {"TWE", "Ma"}, {"TQ==", "M"}, {"TQ", "M"}, {"", ""}};
    for (const Case& c : cases) {
        std::string text = c.text;
        size_t n = discovery_base64_decode(text.data());
        EXPECT_EQ(std::string(text.data(), n), c.bytes) << c.text;
    }

    std::vector<unsigned char> pixels;
    std::vector<unsigned char> png = small_png(&pixels);
    ASSERT_NE(png.size() % 3, 0u) << "the picture must need padding to show the difference";
    std::string padded = base64(png, true);
    std::string bare = base64(png, false);
    ASSERT_NE(padded, bare);
    std::string news =
        "[{\"caption\":\"One\",\"url\":\"ulo://1.2.3.4\",\"tilesize\":1.5,\"color\":255,\"image\":\"" +
        padded + "\"},{\"caption\":\"Two\",\"image\":\"" + bare +
        "\"},\"not an object\",{\"caption\":\"Bad\",\"image\":\"@@@@!!\"},"
        "{\"caption\":\"Text\",\"image\":\"aGVsbG8gd29ybGQ=\"},{\"image\":7}]";
    NewsItem* list = discovery_read_news(news.data(), news.size());
    std::vector<NewsItem*> items;
    for (NewsItem* item = list; item; item = item->next) {
        items.push_back(item);
    }
    ASSERT_EQ(items.size(), 6u);
    EXPECT_STREQ(items[0]->caption, "One");
    EXPECT_STREQ(items[0]->url, "ulo://1.2.3.4");
    EXPECT_FLOAT_EQ(items[0]->tile_size, 1.5f);
    EXPECT_EQ(items[0]->color, 255);
    for (int i : {0, 1}) {
        ASSERT_EQ(items[i]->picture.width, 3u);
        ASSERT_EQ(items[i]->picture.height, 2u);
        EXPECT_EQ(0, memcmp(items[i]->picture.pixels, pixels.data(), pixels.size()));
    }
    EXPECT_STREQ(items[2]->caption, ""); // not an object: an empty tile
    for (int i : {2, 3, 4, 5}) {
        EXPECT_EQ(items[i]->picture.pixels, nullptr);
        EXPECT_EQ(items[i]->picture.width, 0u);
    }
    news_free(list);
}

TEST(DiscoveryNews, RefusesPicturesTooLargeToDecode) {
    // A valid 4000 x 1 PNG: its header alone must not make us decode it.
    std::vector<unsigned char> wide(4000 * 4, 255);
    unsigned char* png = nullptr;
    size_t size = 0;
    ASSERT_EQ(lodepng_encode32(&png, &size, wide.data(), 4000, 1), 0u);
    NewsPicture picture;
    news_picture_decode(&picture, png, size);
    free(png);
    EXPECT_EQ(picture.pixels, nullptr);
}

TEST(DiscoverySettings, DeploymentEntriesOverrideTheLoopbackDefaults) {
    discovery_settings_load(nullptr);
    EXPECT_STREQ(discovery_settings.master_host, "127.0.0.1");
    EXPECT_STREQ(discovery_settings.update_host, "127.0.0.1");
    EXPECT_STREQ(discovery_settings.lan_probe_address, "127.0.0.1");
    EXPECT_EQ(discovery_settings.lan_port_first, 32882);
    EXPECT_EQ(discovery_settings.lan_port_last, 32891);

    static const char* const good[][2] = {
        {"master_host", "127.0.0.5:8080"},  {"update_host", "127.0.0.6"}, {"website", "http://127.0.0.7/"},
        {"lan_probe_address", "127.0.0.8"}, {"lan_port_first", "40000"},  {"lan_port_last", "40003"}};
    static const char* const(*table)[2] = good;
    static int table_size = 6;
    ConfigLookup lookup = [](const char* section, const char* key) -> const char* {
        if (strcmp(section, "deployment") != 0) {
            return nullptr;
        }
        for (int i = 0; i < table_size; i++) {
            if (strcmp(table[i][0], key) == 0) {
                return table[i][1];
            }
        }
        return nullptr;
    };
    discovery_settings_load(lookup);
    EXPECT_STREQ(discovery_settings.master_host, "127.0.0.5:8080");
    EXPECT_STREQ(discovery_settings.update_host, "127.0.0.6");
    EXPECT_STREQ(discovery_settings.website, "http://127.0.0.7/");
    EXPECT_STREQ(discovery_settings.lan_probe_address, "127.0.0.8");
    EXPECT_EQ(discovery_settings.lan_port_first, 40000);
    EXPECT_EQ(discovery_settings.lan_port_last, 40003);

    // A probe address that is not a number and port ranges that are reversed,
    // out of range or too wide keep the defaults.
    static const char* const bad[][2] = {
        {"lan_probe_address", "lan.invalid"}, {"lan_port_first", "500"}, {"lan_port_last", "100"}};
    static const char* const wide[][2] = {{"lan_port_first", "1000"}, {"lan_port_last", "9000"}};
    static const char* const high[][2] = {{"lan_port_first", "65535"}, {"lan_port_last", "65536"}};
    for (auto* refused : {bad, wide, high}) {
        table = refused;
        table_size = refused == bad ? 3 : 2;
        discovery_settings_load(lookup);
        EXPECT_STREQ(discovery_settings.lan_probe_address, "127.0.0.1");
        EXPECT_EQ(discovery_settings.lan_port_first, 32882);
        EXPECT_EQ(discovery_settings.lan_port_last, 32891);
    }
}

class DiscoveryServer : public ::testing::Test {
  protected:
    HttpPeer peer;
    double (*saved_clock)() = discovery_clock;

    void SetUp() override {
        peer.start();
        ASSERT_NE(peer.port, 0) << "the test HTTP server did not start";
        discovery_settings_load(nullptr);
        snprintf(discovery_settings.master_host, sizeof discovery_settings.master_host, "%s",
                 peer.host().c_str());
        snprintf(discovery_settings.update_host, sizeof discovery_settings.update_host, "%s",
                 peer.host().c_str());
        // Probe ports where nothing answers.
        discovery_settings.lan_port_first = 9;
        discovery_settings.lan_port_last = 9;
        discovery_shutdown();
        news_loaded = false;
    }

    void TearDown() override {
        discovery_clock = saved_clock;
        ping_queues_clear();
        discovery_shutdown();
    }

    // Polls like the browser does, once per 2 ms frame, until the master list is
    // in (bounded).
    // Polls until the master list is in, then at least 100 frames more and, on
    // a busy machine, until also_done holds (at most about five seconds each).
    void poll_until_listed(bool (*also_done)() = nullptr) {
        for (int frame = 0; frame < 2500 && discovery_master_pending(); frame++) {
            discovery_poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // The version and news answers may come in a frame later.
        for (int frame = 0; frame < 2500 && (frame < 100 || (also_done && !also_done())); frame++) {
            discovery_poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
};

TEST_F(DiscoveryServer, FetchesListVersionAndNews) {
    peer.serve("/serverlist.json", R"([{"name":"Quiet","players_current":0,"identifier":"ulo://16777343:1"},)"
                                   R"({"name":"Busy","players_current":6,"players_max":8,"country":"US"},)"
                                   R"({"name":"Mid","players_current":2,"identifier":"ulo://127.0.0.1:2"}])");
    peer.serve("/qb/version/", "v0.1.5\n");
    std::vector<unsigned char> pixels;
    peer.serve("/qb/news/", "\xEF\xBB\xBF[{\"caption\":\"Hello\",\"image\":\"" +
                                base64(small_png(&pixels), true) + "\"}]");
    LogCapture log;
    discovery_start();
    poll_until_listed([] { return news_loaded && version_outdated; });

    EXPECT_EQ(row_names(), (std::vector<std::string>{"Busy", "Mid", "Quiet"}));
    {
        std::lock_guard<std::mutex> guard(server_list_lock);
        EXPECT_EQ(player_total, 8);
        EXPECT_EQ(server_count, 3);
    }
    // A trailing line break makes the text differ from our version.
    EXPECT_TRUE(version_outdated);
    std::string lines = log.text();
    EXPECT_NE(lines.find("newest game version: v0.1.5?"), std::string::npos);
    EXPECT_NE(lines.find("current game version: v0.1.5"), std::string::npos);
    ASSERT_TRUE(news_loaded);
    ASSERT_NE(news, nullptr);
    EXPECT_STREQ(news->caption, "Hello");
    EXPECT_EQ(news->picture.width, 3u);

    // The posted ping job carries the two servers with an identifier.
    {
        std::lock_guard<std::mutex> guard(ping_queue.lock);
        ASSERT_EQ(ping_queue.count, 1);
        PingMap* map = ping_queue.items[ping_queue.read_index].map;
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->targets.count, 2);
    }
    EXPECT_EQ(lan_queue.count, 1);
    EXPECT_EQ(peer.count_requests("/serverlist.json"), 1);
    EXPECT_EQ(peer.count_requests("/qb/news/"), 1);

    // Entering again: the news is not fetched twice; the exact version is current.
    peer.serve("/qb/version/", "v0.1.5");
    discovery_start();
    EXPECT_FALSE(version_outdated);
    poll_until_listed();
    EXPECT_FALSE(version_outdated);
    EXPECT_EQ(peer.count_requests("/qb/news/"), 1);
    EXPECT_EQ(peer.count_requests("/qb/version/"), 2);
}

TEST_F(DiscoveryServer, ARedirectedMasterListRestartsEveryRequest) {
    peer.serve("/serverlist.json", R"([{"name":"Only"}])");
    peer.serve("/qb/version/", "v0.1.5");
    peer.serve("/qb/news/", "[]");
    // The redirect comes late, so that the version and the news were answered
    // (and the news failed) before everything is asked for again.
    peer.answer_status("/serverlist.json", 302, 1, 0.3);
    peer.answer_status("/qb/news/", 500, 1);
    discovery_start();
    poll_until_listed([] { return news_loaded; });
    EXPECT_EQ(row_names(), (std::vector<std::string>{"Only"}));
    EXPECT_EQ(peer.count_requests("/serverlist.json"), 2);
    EXPECT_EQ(peer.count_requests("/qb/version/"), 2);
    // The news failed the first time, so it is asked for again with the rest.
    EXPECT_EQ(peer.count_requests("/qb/news/"), 2);
    EXPECT_TRUE(news_loaded);
}

namespace {
double fake_now = 0.0;
double fake_clock() {
    return fake_now;
}
} // namespace

// A master list that keeps failing is asked for again after 1, 2, 4 ... s of
// the discovery clock (never from one frame to the next), and a success
// brings the delay back to 1 s.
TEST_F(DiscoveryServer, FailedMasterListsAreRetriedWithAGrowingDelay) {
    peer.serve("/serverlist.json", R"([{"name":"Only"}])");
    peer.serve("/qb/version/", "v0.1.5");
    peer.serve("/qb/news/", "[]");
    peer.answer_status("/serverlist.json", 500, 4);
    LogCapture log;
    fake_now = 1000.0;
    discovery_clock = fake_clock;
    const std::string failed = "Master list request failed";

    // Polls (with the clock standing still) until the n-th failure is logged.
    auto poll_until_failures = [&](int n) {
        for (int frame = 0; frame < 2500 && count_of(log.text(), failed) < n; frame++) {
            discovery_poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return count_of(log.text(), failed);
    };
    // Polls for a while without moving the clock: no new request may leave.
    auto quiet_frames = [&]() {
        for (int frame = 0; frame < 30; frame++) {
            discovery_poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };

    discovery_start();
    ASSERT_EQ(poll_until_failures(1), 1);
    double delays[] = {1.0, 2.0, 4.0};
    for (int i = 0; i < 3; i++) {
        char expected[64];
        snprintf(expected, sizeof expected, "requesting again in %.0f s", delays[i]);
        EXPECT_NE(log.text().find(expected), std::string::npos) << expected;
        int requests = peer.count_requests("/serverlist.json");
        EXPECT_TRUE(discovery_master_pending());
        fake_now += delays[i] - 0.01;
        quiet_frames();
        EXPECT_EQ(peer.count_requests("/serverlist.json"), requests)
            << "retried before " << delays[i] << " s";
        EXPECT_EQ(count_of(log.text(), failed), i + 1);
        fake_now += 0.02;
        ASSERT_EQ(poll_until_failures(i + 2), i + 2);
        EXPECT_EQ(peer.count_requests("/serverlist.json"), requests + 1);
    }
    // The fourth failure waits 8 s; the fifth request succeeds.
    EXPECT_NE(log.text().find("requesting again in 8 s"), std::string::npos);
    fake_now += 8.01;
    poll_until_listed();
    EXPECT_EQ(row_names(), (std::vector<std::string>{"Only"}));
    EXPECT_EQ(peer.count_requests("/serverlist.json"), 5);

    // After a success the next failure waits 1 s again.
    peer.answer_status("/serverlist.json", 500, 1);
    discovery_start();
    ASSERT_EQ(poll_until_failures(5), 5);
    std::string text = log.text();
    EXPECT_NE(text.rfind("requesting again in 1 s"), text.find("requesting again in 1 s"));
}

namespace {

std::string status_line() {
    char text[160];
    discovery_status(text, sizeof text);
    return text;
}

// A TCP port on loopback that takes connections and never says a word: the
// list host that hangs. Counts and keeps the connections it took.
struct SilentHost {
    int listener = -1;
    int port = 0;
    std::vector<int> taken;
    SilentHost() {
        listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t size = sizeof address;
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
        port = ntohs(address.sin_port);
        listen(listener, 8);
    }
    int take() {
        for (int fd; (fd = accept(listener, nullptr, nullptr)) >= 0;) {
            taken.push_back(fd);
        }
        return static_cast<int>(taken.size());
    }
    // The client closed this connection (it reads as the end of the stream).
    bool closed_by_client(int index) {
        char byte;
        for (int i = 0; i < 200; i++) {
            ssize_t n = recv(taken[static_cast<size_t>(index)], &byte, 1, MSG_DONTWAIT);
            if (n == 0) {
                return true;
            }
            if (n < 0 && errno != EAGAIN) {
                return true;
            }
            if (n < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        return false;
    }
    ~SilentHost() {
        for (int fd : taken) {
            close(fd);
        }
        close(listener);
    }
};

int unused_tcp_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}

} // namespace

// The line above the rows says where the list stands in every state, with
// the reason of a failure, never "Fetching servers..." for ever.
TEST_F(DiscoveryServer, TheStatusLineTellsEveryStateOfTheList) {
    LogCapture log;
    fake_now = 500.0;
    discovery_clock = fake_clock;
    snprintf(discovery_settings.master_host, sizeof discovery_settings.master_host, "127.0.0.1:%i",
             unused_tcp_port());
    discovery_start();
    EXPECT_EQ(status_line(), "Fetching servers...");
    for (int frame = 0; frame < 2500 && status_line() == "Fetching servers..."; frame++) {
        discovery_poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(status_line(), "Master list unreachable: connection refused, retrying in 1 s");
    EXPECT_NE(log.text().find("Master list request failed (connection refused)"), std::string::npos);

    // Refresh: at once, and the line shows that it started over.
    snprintf(discovery_settings.master_host, sizeof discovery_settings.master_host, "%s",
             peer.host().c_str());
    peer.serve("/serverlist.json", "[]");
    discovery_start();
    EXPECT_EQ(status_line(), "Fetching servers...");
    poll_until_listed();
    EXPECT_EQ(status_line(), "No servers found");

    peer.serve("/serverlist.json", R"([{"name":"Only"}])");
    discovery_start();
    poll_until_listed();
    EXPECT_EQ(status_line(), "");
    EXPECT_EQ(row_names(), (std::vector<std::string>{"Only"}));
}

// A list host that takes the connection and never answers ends in the
// failure path at the response deadline; Refresh drops the hanging request.
TEST_F(DiscoveryServer, AListHostThatNeverAnswersFailsAtTheDeadlineAndRefreshDropsIt) {
    SilentHost silent;
    double (*saved_http_clock)() = http_clock;
    fake_now = 100.0;
    discovery_clock = fake_clock;
    http_clock = fake_clock;
    snprintf(discovery_settings.master_host, sizeof discovery_settings.master_host, "127.0.0.1:%i",
             silent.port);
    discovery_start();
    for (int frame = 0; frame < 500 && silent.take() < 1; frame++) {
        discovery_poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(silent.take(), 1);
    for (int frame = 0; frame < 20; frame++) {
        discovery_poll(); // connected and sent; the answer never comes
    }
    EXPECT_EQ(status_line(), "Fetching servers...");

    // Refresh while it hangs: a new request at once, the old one closed.
    discovery_start();
    for (int frame = 0; frame < 500 && silent.take() < 2; frame++) {
        discovery_poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(silent.take(), 2);
    EXPECT_TRUE(silent.closed_by_client(0));
    for (int frame = 0; frame < 20; frame++) {
        discovery_poll();
    }
    fake_now += HTTP_RESPONSE_TIMEOUT - 0.5;
    discovery_poll();
    EXPECT_EQ(status_line(), "Fetching servers...");
    fake_now += 1.0;
    discovery_poll();
    EXPECT_EQ(status_line(), "Master list unreachable: no answer within 10 s, retrying in 1 s");
    EXPECT_TRUE(silent.closed_by_client(1));
    http_clock = saved_http_clock;
}

// A feed of 300 items, each a tiny PNG that decodes to 2048 x 2048: only the
// tiles the browser shows are read, and their pictures stay within the budget.
TEST(DiscoveryNews, AFeedOfManyHugePicturesStaysWithinTheShownTilesAndTheBudget) {
    std::vector<unsigned char> black(size_t(2048) * 2048 * 4, 0);
    unsigned char* png = nullptr;
    size_t size = 0;
    ASSERT_EQ(lodepng_encode32(&png, &size, black.data(), 2048, 2048), 0u);
    std::string image = base64(std::vector<unsigned char>(png, png + size), true);
    free(png);
    std::string feed = "[";
    for (int i = 0; i < 300; i++) {
        feed += std::string(i ? "," : "") + R"({"caption":"big","image":")" + image + "\"}";
    }
    feed += "]";
    NewsItem* list = discovery_read_news(feed.data(), feed.size());
    int items = 0;
    size_t decoded = 0;
    for (NewsItem* n = list; n; n = n->next) {
        items++;
        decoded += size_t(n->picture.width) * n->picture.height * 4;
    }
    news_free(list);
    EXPECT_EQ(items, DISCOVERY_NEWS_MAX);
    EXPECT_GT(decoded, 0u) << "the first pictures are decoded";
    EXPECT_LE(decoded, size_t(32) << 20);
}
