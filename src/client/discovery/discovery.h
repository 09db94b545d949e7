// What the server browser knows about the world outside: the master list as
// rows of ServerEntry (shared with the ping and LAN threads under
// server_list_lock), the newest-version check, and the news tiles with their
// decoded pictures. discovery_start begins the three HTTP requests; the browser
// calls discovery_poll once per frame to apply the ones that finished.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "discovery/serverentry.h"
#include "shared/version.h"

// Guards server_list, server_count and player_total. Held by the browser while
// it rebuilds, sorts or draws the rows, and by discovery_result.
extern std::mutex server_list_lock;
extern ServerEntry* server_list;
extern int server_count;
extern int player_total;

// A news picture decoded to RGBA rows, ready to become a texture. Empty
// (width 0, no pixels) when the image was missing, malformed or not a PNG.
struct NewsPicture {
    unsigned int width;
    unsigned int height;
    unsigned char* pixels;
    unsigned int texture; // GL name, 0 until the texture code uploads the pixels
};

struct NewsItem {
    char caption[64];
    char url[128];
    float tile_size; // tile width relative to its height
    int color;       // red in the low byte, then green, then blue
    NewsPicture picture;
    NewsItem* next;
};

// The news list (nullptr when empty) and whether it was fetched once; it is
// not fetched again while the program runs.
extern NewsItem* news;
extern bool news_loaded;
// The update host names a version other than ours.
extern bool version_outdated;

// Where the documents come from. Defaults come from the build (loopback in this
// repository) and can be changed at run time in config.ini's "deployment"
// section. Hosts may carry a port ("127.0.0.1:8080").
struct DiscoverySettings {
    char master_host[128]; // serves /serverlist.json
    char update_host[128]; // serves /qb/version/ and /qb/news/
    char website[256];     // the product website shown by the version notice
    char lan_probe_address[64];
    int lan_port_first;
    int lan_port_last;
};
extern DiscoverySettings discovery_settings;

using ConfigLookup = const char* (*)(const char* section, const char* key);
// Resets the settings to the build's defaults, then applies the "deployment"
// entries found through lookup (config_entry_get; nullptr for none).
void discovery_settings_load(ConfigLookup lookup);
// The LAN thread's probe as the settings give it (a copy for the job).
struct LanProbe;
void discovery_lan_probe(LanProbe* out);

// Servers that are always listed and pinged (the player's favourites), whether
// or not the master list carries them or can be reached. A pinned server the
// list lacks gets a row of its own: the remembered name, no player counts
// ("-"), no country. Main thread only.
constexpr int DISCOVERY_PINS_MAX = 64;
// False when the identifier is empty, already pinned or the pins are full.
bool discovery_pin(const char* identifier, const char* name);
void discovery_unpin(const char* identifier);
bool discovery_pinned(const char* identifier);
void discovery_pins_clear();

// Called when the browser is entered (and by Refresh): clears the counts, the
// version flag and the list's failure, drops a pending master-list request,
// lists and pings the pinned servers and probes the LAN at once, and starts
// the master-list and version requests (and the news until it once loaded).
void discovery_start();
// Called every frame on the main thread; never waits. A failed master-list
// request starts the round again after a delay: DISCOVERY_RETRY_FIRST seconds,
// doubling up to DISCOVERY_RETRY_MAX, back to the first after a success.
void discovery_poll();
constexpr double DISCOVERY_RETRY_FIRST = 1.0;
constexpr double DISCOVERY_RETRY_MAX = 60.0;
// Monotonic seconds that time the retries (tests replace it).
extern double (*discovery_clock)();
// A master-list request is in flight or waits to be asked for again.
bool discovery_master_pending();
// A master list arrived since the browser was entered.
bool discovery_master_loaded();
// The browser's status line for the list: "Fetching servers..." while the
// first answer is awaited; "Master list unreachable: <reason>, retrying in
// N s" after a failure; "No servers found" when a list came and no row is
// shown at all (not even a LAN server or a favourite); empty otherwise.
void discovery_status(char* out, size_t size);
// Releases pending requests and frees the rows and the news (at exit).
void discovery_shutdown();

// The module record: its init loads the deployment settings (config_entry_get)
// and starts the ping threads (ping_init).
struct Module;
extern const Module discovery_module;

// The ping thread's result callback: the first row with that identifier gets
// ceil(seconds * 1000) ms. With an entry it is one LAN row (as below). The
// rows are then put back into the default order.
void discovery_result(const ServerEntry* entry, float seconds, const char* identifier);
// The LAN thread's: each row is keyed by its identifier (sender address and
// game port), so an answer from a listed server updates its row in place; at
// most LAN_SENDERS_MAX LAN rows are kept; the rows are sorted once per batch.
void discovery_lan_result(const ServerEntry* entries, int count);

// The browser's default order: LAN rows first (keeping their order), then
// more players, then lower ping (unmeasured first), then name.
bool server_entry_before(const ServerEntry& a, const ServerEntry& b);
// Sorts the rows into the default order; the caller holds server_list_lock.
void server_list_sort_default();

// The flag icon of a country code: 64 + its index in the flag table, 63 when unknown.
int discovery_flag_icon(const char* country);

// Decodes standard Base64 in place ('=' skipped, other foreign characters
// count as zero digits); returns the number of bytes.
size_t discovery_base64_decode(char* text);
// Decodes PNG bytes into the picture; leaves it empty on any error.
void news_picture_decode(NewsPicture* picture, const unsigned char* data, size_t size);
// The same within a budget of decoded bytes, which the picture's pixels are
// taken from; a picture larger than what is left stays empty.
void news_picture_decode_within(NewsPicture* picture, const unsigned char* data, size_t size, size_t* budget);
// The browser shows at most this many news tiles: no more items are read and
// no more pictures decoded.
constexpr int DISCOVERY_NEWS_MAX = 16;

// Readers of the documents, also used by the fuzz targets. The master-list
// reader replaces the rows (taking server_list_lock) and returns the address
// map of pingable servers (owned by the caller; see ping.h).
struct PingMap;
PingMap* discovery_read_master_list(const char* body, size_t size);
NewsItem* discovery_read_news(const char* body, size_t size);
void news_free(NewsItem* list);
