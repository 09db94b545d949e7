// The browser's view of the servers: the master list, the newest-version check
// and the news, fetched over HTTP and turned into rows and tiles; the result
// callback of the ping and LAN threads; the default order and the flag table.
#include "discovery/discovery.h"

#include "core/config.h"
#include "core/modules.h"
#include "discovery/http.h"
#include "discovery/ping.h"
#include "shared/address.h"
#include "shared/log.h"
#include "shared/text.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <lodepng.h>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#ifndef QB_MASTER_HOST
// Build-time defaults, each replaceable by a compiler definition. discovery_settings_load copies
// them before it asks the configuration, so a key that is missing there leaves the value given
// here.
#define QB_MASTER_HOST "127.0.0.1"
#endif
#ifndef QB_UPDATE_HOST
#define QB_UPDATE_HOST "127.0.0.1"
#endif
#ifndef QB_WEBSITE
#define QB_WEBSITE "http://127.0.0.1/"
#endif
#ifndef QB_LAN_PROBE_ADDRESS
#define QB_LAN_PROBE_ADDRESS "127.0.0.1"
#endif
#ifndef QB_LAN_PORT_FIRST
#define QB_LAN_PORT_FIRST 32882
#endif
#ifndef QB_LAN_PORT_LAST
#define QB_LAN_PORT_LAST 32891
#endif

using json = nlohmann::json;

// Guards server_list, server_count, player_total and server_capacity. Results from the ping and
// LAN threads write rows too, and growing the list may move it, so a row's address holds only
// while the lock is held.
std::mutex server_list_lock;
ServerEntry* server_list = nullptr;
int server_count = 0;
int player_total = 0;
// Head of a linked list owned here: apply_news frees the old list before storing a new one, and
// discovery_shutdown frees the last.
NewsItem* news = nullptr;
// Set by any completed news answer, even one that yields no items; start() then stops asking for
// the news.
bool news_loaded = false;
bool version_outdated = false;
DiscoverySettings discovery_settings;

namespace {

// Picture sides above this are refused before decoding, so that a tiny PNG
// header cannot make the decoder allocate gigabytes.
constexpr unsigned int NEWS_PICTURE_MAX = 2048;
// All news pictures of one feed decode to at most this many bytes of pixels:
// a feed of many large pictures (a tiny PNG can announce 2048 x 2048) must not
// take the client's memory. Pictures past the budget stay empty tiles.
constexpr size_t NEWS_DECODED_MAX = 32u << 20;
// How many ports one LAN probe may cover.
constexpr int LAN_PORTS_MAX = 64;
// Bounds the rows taken from one answer, which also keeps the later casts of the count to int in
// range.
constexpr size_t MASTER_ROWS_MAX = 16384;

// Rows allocated, as opposed to rows in use (server_count). A fresh start zeroes only the count,
// so the storage is reused on the next visit.
int server_capacity = 0;
// Non-null only while a request is held. discovery_poll takes null, together with no retry due and
// no list loaded, to mean that no request could be started.
HttpRequest* master_request = nullptr;
// Where the master list stands, for the browser's status line: its last
// failure's reason stays until a list arrives or the player refreshes.
bool master_loaded = false;
// Empty means there is no failure to show; discovery_status tests the first character.
char master_error[96] = {};
constexpr int LAN_ROWS_MAX = LAN_SENDERS_MAX;

double steady_seconds() {
    using namespace std::chrono;
    // The steady clock never jumps when the system time is changed, so a retry can be neither
    // skipped nor held back by such a change.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A failed master list is asked for again after a delay that doubles from
// DISCOVERY_RETRY_FIRST up to DISCOVERY_RETRY_MAX and falls back on success,
// so that an unreachable list host costs one request and one WARN line per
// delay instead of one per frame.
double master_retry_at = -1.0; // discovery_clock time, -1 when none is due
double master_retry_delay = DISCOVERY_RETRY_FIRST;
HttpRequest* version_request = nullptr;
HttpRequest* news_request = nullptr;

// The identifier is the key. The name may be empty, in which case the pin's row shows the
// identifier instead.
struct Pin {
    char identifier[32];
    char name[32];
};
Pin pins[DISCOVERY_PINS_MAX];
// The pins in use are the entries below pin_count, without gaps and in the order they were added.
int pin_count = 0;
// The pinned servers were handed to the ping thread since the browser was
// entered (with the master list, or alone when the list failed).
bool pins_posted = false;

// The position of a code is its cell in the flag picture, and discovery_flag_icon returns 64 plus
// that position. A code inserted here shifts the icon of every later one, so table and picture
// must change together.
constexpr const char* FLAG_CODES[] = {
    "AD", "AE", "AF", "AG", "AI", "AL", "AM", "AN",  "AO", "AQ", "AR", "AS", "AT", "AU", "AW", "AX", "AZ",
    "BA", "BB", "BD", "BE", "BF", "BG", "BH", "BI",  "BJ", "BL", "BM", "BN", "BO", "BR", "BS", "BT", "BV",
    "BW", "BY", "BZ", "CA", "CC", "CD", "CF", "CG",  "CH", "CI", "CK", "CL", "CM", "CN", "CO", "CR", "CS",
    "CU", "CV", "CX", "CY", "CZ", "DE", "DJ", "DK",  "DM", "DO", "DZ", "EC", "EE", "EG", "EH", "ER", "ES",
    "ET", "FI", "FJ", "FK", "FM", "FO", "FR", "FX",  "GA", "GB", "GD", "GE", "GF", "GG", "GH", "GI", "GL",
    "GM", "GN", "GP", "GQ", "GR", "GS", "GT", "GU",  "GW", "GY", "HK", "HM", "HN", "HR", "HT", "HU", "ID",
    "IE", "IL", "IN", "IO", "IQ", "IR", "IS", "IT",  "JE", "JM", "JO", "JP", "KE", "KG", "KH", "KI", "KM",
    "KN", "KP", "KR", "KW", "KY", "KZ", "LA", "LAN", "LB", "LC", "LI", "LK", "LR", "LS", "LT", "LU", "LV",
    "LY", "MA", "MC", "MD", "ME", "MF", "MG", "MH",  "MK", "ML", "MM", "MN", "MO", "MP", "MQ", "MR", "MS",
    "MT", "MU", "MV", "MW", "MX", "MY", "MZ", "NA",  "NC", "NE", "NF", "NG", "NI", "NL", "NO", "NP", "NR",
    "NU", "NZ", "OM", "PA", "PE", "PF", "PG", "PH",  "PK", "PL", "PM", "PN", "PR", "PS", "PT", "PW", "PY",
    "QA", "RE", "RO", "RS", "RU", "RW", "SA", "SB",  "SC", "SD", "SE", "SG", "SH", "SI", "SJ", "SK", "SL",
    "SM", "SN", "SO", "SR", "ST", "SV", "SY", "SZ",  "TC", "TD", "TF", "TG", "TH", "TJ", "TK", "TL", "TM",
    "TN", "TO", "TP", "TR", "TT", "TV", "TW", "TZ",  "UA", "UG", "UM", "US", "UY", "UZ", "VA", "VC", "VE",
    "VG", "VI", "VN", "VU", "WF", "WS", "XT", "YE",  "YT", "YU", "ZA", "ZM", "ZW",
};
constexpr int FLAG_COUNT = sizeof FLAG_CODES / sizeof FLAG_CODES[0];
static_assert(FLAG_COUNT == 251, "the flag picture has 251 cells");

// Strictly ascending, so a duplicate fails the check as well as a misplaced code. "LAN" belongs
// between "LA" and "LB": a prefix sorts before the longer text, and 'A' sorts before 'B'.
constexpr bool flags_sorted() {
    for (int i = 1; i < FLAG_COUNT; i++) {
        if (!(std::string_view(FLAG_CODES[i - 1]) < std::string_view(FLAG_CODES[i]))) {
            return false;
        }
    }
    return true;
}
static_assert(flags_sorted(), "the flag lookup is a binary search");

// An embedded NUL simply ends the text early.
void copy_text(char* destination, size_t size, const std::string& source) {
    text_copy(destination, size, source.c_str());
}

void copy_cstr(char* destination, size_t size, const char* source) {
    text_copy(destination, size, source);
}

// Member `key` of `object` as text, or "" when missing or not a string.
void read_string(const json& object, const char* key, char* destination, size_t size) {
    destination[0] = '\0';
    auto it = object.find(key);
    if (it != object.end() && it->is_string()) {
        copy_text(destination, size, it->get_ref<const std::string&>());
    }
}

// Member `key` as a number cut toward zero into int range, or 0.
double read_number(const json& object, const char* key) {
    // The value comes back as it stands, fraction and size included. Callers narrow it themselves:
    // clamp_int for the integers, a finiteness test for the tile size.
    auto it = object.find(key);
    if (it == object.end() || !it->is_number()) {
        return 0.0;
    }
    return it->get<double>();
}

int clamp_int(double value) {
    // Only NaN differs from itself. It must be caught here, because it would pass both range tests
    // below and reach the cast.
    if (!(value == value)) {
        return 0;
    }
    // Converting a double outside int's range is undefined, so the limits are tested before the
    // cast. 3e9 gives 2147483647, while -2.9 reaches the cast and gives -2.
    if (value >= 2147483647.0) {
        return 2147483647;
    }
    if (value <= -2147483648.0) {
        // Written as a subtraction because 2147483648 does not fit an int, so the minimum cannot
        // be spelled as a plain int literal.
        return -2147483647 - 1;
    }
    return static_cast<int>(value);
}

json parse_document(const char* body, size_t size) {
    // Steps over a UTF-8 byte order mark. The size is tested first so that a body under three
    // bytes is not read past its end.
    if (size >= 3 && memcmp(body, "\xEF\xBB\xBF", 3) == 0) {
        body += 3;
        size -= 3;
    }
    // With exceptions turned off, malformed text gives a discarded value. is_array() is false for
    // it, so callers handle broken JSON and a wrong top-level type in one branch.
    return json::parse(body, body + size, nullptr, false);
}

// Takes the pointer by reference to null the caller's slot too: discovery_poll processes whatever
// slot is not null.
void release(HttpRequest*& request) {
    http_release(request);
    request = nullptr;
}

// Returns null when no request could be started. For the master list that leads to a retry; for
// version and news the poll simply finds nothing to process.
HttpRequest* start_request(const char* host, const char* path) {
    char url[512];
    snprintf(url, sizeof url, "http://%s%s", host, path);
    return http_get(url);
}

// Logged text from a remote host: cut short and without control characters.
void printable(char* destination, size_t size, const char* source, size_t length) {
    // One byte is kept for the terminator, so size must be at least 1. The source needs no
    // terminator, since its length is passed in.
    size_t n = std::min(length, size - 1);
    for (size_t i = 0; i < n; i++) {
        // Compared as unsigned, so that bytes above 127 pass through; as negative chars they would
        // fall below 32 and turn into question marks.
        unsigned char c = static_cast<unsigned char>(source[i]);
        destination[i] = c < 32 || c == 127 ? '?' : static_cast<char>(c);
    }
    destination[n] = '\0';
}

void apply_news(HttpRequest* request) {
    news_free(news);
    news = discovery_read_news(request->body, request->body_size);
    news_loaded = true;
}

void apply_version(HttpRequest* request) {
    char shown[64];
    printable(shown, sizeof shown, request->body, request->body_size);
    log_info("newest game version: %s", shown);
    log_info("current game version: %s", GAME_VERSION);
    // Any difference counts as outdated; versions are not ordered. The body has an explicit size,
    // so lengths are compared first, and memcmp runs only when they match and cannot read past
    // either text.
    version_outdated = request->body_size != strlen(GAME_VERSION) ||
                       memcmp(request->body, GAME_VERSION, request->body_size) != 0;
}

bool resolve_numeric(const char* host, ENetAddress* address) {
    // The ENet call below parses numeric addresses and looks up no names, so this one name is
    // translated by hand. Any other host name fails, and no caller waits for DNS.
    if (strcmp(host, "localhost") == 0) {
        host = "127.0.0.1";
    }
    return enet_address_set_host_ip(address, host) == 0;
}

int pin_index(const char* identifier) {
    for (int i = 0; i < pin_count; i++) {
        if (strcmp(pins[i].identifier, identifier) == 0) {
            return i;
        }
    }
    return -1;
}

// Room for one more row; the caller holds server_list_lock.
void reserve_row() {
    // Capacity runs 16, 32, 64 and so on when grown here. realloc may move the rows, so take a
    // reference to a row only after this call, as add_pin_rows does.
    if (server_count < server_capacity) {
        return;
    }
    int grown = server_capacity ? server_capacity * 2 : 16;
    void* rows = realloc(server_list, sizeof(ServerEntry) * static_cast<size_t>(grown));
    if (!rows) {
        FATAL_ALLOC("discovery_reserve_row");
    }
    server_list = static_cast<ServerEntry*>(rows);
    server_capacity = grown;
}

// Gives every pinned server the list lacks a row of its own; the caller holds
// server_list_lock.
void add_pin_rows() {
    // Runs after the other rows are in place: a pin that the master list or the LAN already
    // supplied keeps that fuller row and gets no second one.
    for (int p = 0; p < pin_count; p++) {
        bool listed = false;
        for (int i = 0; i < server_count && !listed; i++) {
            listed = strcmp(server_list[i].identifier, pins[p].identifier) == 0;
        }
        if (listed) {
            continue;
        }
        reserve_row();
        ServerEntry& row = server_list[server_count++];
        memset(&row, 0, sizeof row);
        // -1 stands for not known yet, as opposed to an empty server with 0 players. Sorting by
        // player count puts such a row below the empty servers.
        row.players_current = -1;
        row.players_max = -1;
        row.ping = -1;
        copy_cstr(row.name, sizeof row.name, pins[p].name[0] ? pins[p].name : pins[p].identifier);
        copy_cstr(row.identifier, sizeof row.identifier, pins[p].identifier);
    }
}

// The address of a row or pin as the ping thread wants it, or false when it
// names no pingable server.
bool ping_address(const char* identifier, ENetAddress* address);

void add_pins_to(PingMap* map) {
    // The map test in the loop condition makes a failed ping_map_create a plain no-op here.
    for (int p = 0; p < pin_count && map; p++) {
        ENetAddress address;
        // A target already in the map is left alone. After a master list this skips the pins that
        // the list has just added, and two pins that resolve to the same address and port share
        // one entry.
        if (ping_address(pins[p].identifier, &address) &&
            !hashmap_get(map->targets, PingKey{address.host, address.port, 0})) {
            ping_map_add(map, address, pins[p].identifier);
        }
    }
}

// The pins' rows must be in the list before this runs, because an answer finds its row by
// identifier and is dropped when there is none. start() adds the rows first.
void post_pins() {
    pins_posted = true;
    if (pin_count == 0) {
        return;
    }
    PingMap* map = ping_map_create();
    add_pins_to(map);
    if (map) {
        ping_post_pings(map, discovery_result);
    }
}

// Text that does not parse fails quietly; a host that parses but is not numeric also logs a
// warning. The address is complete only when this returns true.
bool ping_address(const char* identifier, ENetAddress* address) {
    Address parsed;
    if (!address_parse(identifier, &parsed)) {
        return false;
    }
    const char* host = parsed.host;
    uint32_t port = parsed.port;
    if (!resolve_numeric(host, address)) {
        log_warn("Server address %s cannot be pinged", identifier);
        return false;
    }
    address->port = static_cast<enet_uint16>(port);
    return true;
}

void post_lan() {
    LanProbe lan;
    discovery_lan_probe(&lan);
    ping_post_lan(discovery_lan_result, lan);
}

// Entering the browser starts afresh: the favourites are pinged and the LAN
// probed at once, whether or not the master list ever comes. A retry after a
// failed master list keeps the rows it has (favourites, LAN servers and their
// pings) and asks the list host again.
void start(bool retry) {
    version_outdated = false;
    if (!retry) {
        pins_posted = false;
        master_loaded = false;
        master_error[0] = 0;
        master_retry_at = -1.0;
        master_retry_delay = DISCOVERY_RETRY_FIRST;
        {
            // Emptying the list and adding the pins happen under one lock, so no other thread sees
            // the list without its favourites.
            std::lock_guard<std::mutex> guard(server_list_lock);
            server_count = 0;
            player_total = 0;
            add_pin_rows();
        }
        // Must come before the two posts below; clearing after them would hit the jobs just
        // queued.
        ping_queues_clear();
        post_pins();
        post_lan();
    }
    // Requests still in flight from an earlier visit are replaced, not leaked.
    release(master_request);
    release(version_request);
    master_request = start_request(discovery_settings.master_host, "/serverlist.json");
    if (!master_request) {
        // Only the reason is stored here. The next discovery_poll sees the null request and calls
        // master_failed, which logs it and sets the retry time.
        text_copy(master_error, sizeof master_error, "the master host setting is not a numeric address");
    }
    version_request = start_request(discovery_settings.update_host, "/qb/version/");
    // Asked for on each start until an answer has completed. A news request that failed is
    // therefore repeated on the next visit or master retry.
    if (!news_loaded) {
        release(news_request);
        news_request = start_request(discovery_settings.update_host, "/qb/news/");
    }
}

void master_failed(const char* why) {
    // discovery_poll passes master_error itself when no request could be started. The pointer test
    // then keeps the stored reason and avoids copying the buffer onto itself.
    if (why != master_error) {
        text_copy(master_error, sizeof master_error, why && why[0] ? why : "no usable answer");
    }
    log_warn("Master list request failed (%s), requesting again in %.0f s", master_error, master_retry_delay);
    // The current delay is used first and doubled afterwards, so the waits run D, 2D, 4D up to the
    // maximum. The time comes from discovery_clock, the clock discovery_poll compares it with.
    master_retry_at = discovery_clock() + master_retry_delay;
    master_retry_delay = std::min(master_retry_delay * 2.0, DISCOVERY_RETRY_MAX);
}

} // namespace

bool discovery_pin(const char* identifier, const char* name) {
    // Refuses an empty identifier, a full table and a duplicate, so identifiers stay usable as
    // keys. Only the pin table changes: the row appears when start() or the next master list calls
    // add_pin_rows.
    if (!identifier[0] || pin_count >= DISCOVERY_PINS_MAX || pin_index(identifier) >= 0) {
        return false;
    }
    Pin& pin = pins[pin_count++];
    copy_cstr(pin.identifier, sizeof pin.identifier, identifier);
    copy_cstr(pin.name, sizeof pin.name, name ? name : "");
    return true;
}

void discovery_unpin(const char* identifier) {
    int i = pin_index(identifier);
    if (i >= 0) {
        // Closes the gap and keeps the order. With 5 pins, removing index 1 moves 3 entries;
        // removing the last one moves none.
        memmove(&pins[i], &pins[i + 1], sizeof(Pin) * static_cast<size_t>(pin_count - i - 1));
        pin_count--;
    }
}

bool discovery_pinned(const char* identifier) {
    return pin_index(identifier) >= 0;
}

void discovery_pins_clear() {
    pin_count = 0;
}

void discovery_settings_load(ConfigLookup lookup) {
    // Defaults are written first, so loading again also drops earlier overrides. A null lookup
    // stops after the defaults.
    DiscoverySettings& s = discovery_settings;
    copy_cstr(s.master_host, sizeof s.master_host, QB_MASTER_HOST);
    copy_cstr(s.update_host, sizeof s.update_host, QB_UPDATE_HOST);
    copy_cstr(s.website, sizeof s.website, QB_WEBSITE);
    copy_cstr(s.lan_probe_address, sizeof s.lan_probe_address, QB_LAN_PROBE_ADDRESS);
    s.lan_port_first = QB_LAN_PORT_FIRST;
    s.lan_port_last = QB_LAN_PORT_LAST;
    if (!lookup) {
        return;
    }
    const char* value;
    if ((value = lookup("deployment", "master_host"))) {
        copy_cstr(s.master_host, sizeof s.master_host, value);
    }
    if ((value = lookup("deployment", "update_host"))) {
        copy_cstr(s.update_host, sizeof s.update_host, value);
    }
    if ((value = lookup("deployment", "website"))) {
        copy_cstr(s.website, sizeof s.website, value);
    }
    if ((value = lookup("deployment", "lan_probe_address"))) {
        // Parsed only to check the text; the result is thrown away and the setting stays a string.
        ENetAddress probe;
        if (enet_address_set_host_ip(&probe, value) == 0) {
            copy_cstr(s.lan_probe_address, sizeof s.lan_probe_address, value);
        } else {
            log_warn("deployment: lan_probe_address %s is not a numeric address, keeping %s", value,
                     s.lan_probe_address);
        }
    }
    // Both ends are gathered first and checked as a pair, so one bad value rejects the whole
    // configured range and never mixes it with the old one.
    int first = s.lan_port_first;
    int last = s.lan_port_last;
    if ((value = lookup("deployment", "lan_port_first"))) {
        first = atoi(value);
    }
    if ((value = lookup("deployment", "lan_port_last"))) {
        last = atoi(value);
    }
    // atoi gives 0 for text that is no number, which the lower bound refuses. The difference must
    // stay under 64: 32882..32945 is 64 ports and passes, 32882..32946 is refused.
    if (first >= 1 && last <= 65535 && first <= last && last - first < LAN_PORTS_MAX) {
        s.lan_port_first = first;
        s.lan_port_last = last;
    } else {
        log_warn("deployment: LAN port range %i..%i refused, keeping %i..%i", first, last, s.lan_port_first,
                 s.lan_port_last);
    }
}

void discovery_lan_probe(LanProbe* out) {
    text_copy(out->address, sizeof out->address, discovery_settings.lan_probe_address);
    out->port_first = discovery_settings.lan_port_first;
    out->port_last = discovery_settings.lan_port_last;
}

// A replaceable clock: the retry time, the check in discovery_poll and the countdown in
// discovery_status all read it. A substitute must not return negative times, because -1 means that
// no retry is due.
double (*discovery_clock)() = steady_seconds;

void discovery_start() {
    start(false);
}

bool discovery_master_pending() {
    // Also true between attempts, while only a retry is scheduled and no request is open.
    return master_request != nullptr || master_retry_at >= 0.0;
}

bool discovery_master_loaded() {
    return master_loaded;
}

void discovery_poll() {
    // The time is cleared before starting, so one deadline causes one retry. This block precedes
    // the next test, so a retry that cannot start a request is rescheduled in the same poll.
    if (master_retry_at >= 0.0 && discovery_clock() >= master_retry_at) {
        master_retry_at = -1.0;
        start(true);
    }
    if (!master_request && master_retry_at < 0.0 && !master_loaded) {
        master_failed(master_error); // no request could be started at all
    }
    if (news_request) {
        int status = http_process(news_request);
        if (status == HTTP_COMPLETED) {
            apply_news(news_request);
        }
        // A finished request is released whether it completed or failed. A failure sets no retry
        // of its own, unlike the master list.
        if (status != HTTP_PENDING) {
            release(news_request);
        }
    }

    if (version_request) {
        int status = http_process(version_request);
        if (status == HTTP_COMPLETED) {
            apply_version(version_request);
        }
        // When the check fails, version_outdated keeps the false that start() gave it.
        if (status != HTTP_PENDING) {
            release(version_request);
        }
    }

    if (master_request) {
        int status = http_process(master_request);
        if (status == HTTP_FAILED) {
            // Called before the release because the error text belongs to the request;
            // master_failed copies it.
            master_failed(master_request->error);
            release(master_request);
        } else if (status == HTTP_COMPLETED) {
            master_retry_delay = DISCOVERY_RETRY_FIRST;
            master_loaded = true;
            master_error[0] = 0;
            // This fills the rows before the pings are posted, so each answer can find the row it
            // belongs to.
            PingMap* map = discovery_read_master_list(master_request->body, master_request->body_size);
            // The LAN probe went out when the browser was entered; only the
            // listed servers (and the favourites) are pinged now.
            ping_post_pings(map, discovery_result);
            // Released last, since the parser reads the body straight out of the request.
            release(master_request);
        }
    }
}

void discovery_status(char* out, size_t size) {
    // An empty text means there is nothing to report: the list is loaded and has rows.
    out[0] = 0;
    if (!master_loaded && master_error[0]) {
        if (master_retry_at >= 0.0) {
            // Rounded up and held at 1 or more: 4.1 s left shows 5, and 0.2 s left or an overdue
            // retry shows 1.
            int seconds = static_cast<int>(std::ceil(master_retry_at - discovery_clock()));
            snprintf(out, size, "Master list unreachable: %s, retrying in %i s", master_error,
                     std::max(seconds, 1));
        } else {
            // No retry time is set while the repeated request is running. start(true) keeps the
            // old reason, so it stays on show until an answer settles it.
            snprintf(out, size, "Master list unreachable: %s, retrying now", master_error);
        }
        return;
    }
    if (!master_loaded) {
        snprintf(out, size, "Fetching servers...");
        return;
    }
    std::lock_guard<std::mutex> guard(server_list_lock);
    if (server_count == 0) {
        snprintf(out, size, "No servers found");
    }
}

void discovery_shutdown() {
    master_retry_at = -1.0;
    master_retry_delay = DISCOVERY_RETRY_FIRST;
    master_loaded = false;
    master_error[0] = 0;
    release(master_request);
    release(version_request);
    release(news_request);
    news_free(news);
    news = nullptr;
    // Count and capacity go to zero together with the pointer, so a result arriving later makes
    // reserve_row allocate anew instead of writing to freed rows.
    std::lock_guard<std::mutex> guard(server_list_lock);
    free(server_list);
    server_list = nullptr;
    server_count = 0;
    server_capacity = 0;
    player_total = 0;
}

// Rebuilds the list from the answer and returns the ping targets, which the caller posts. Parsing
// happens before the lock is taken, so the other threads do not wait for it.
PingMap* discovery_read_master_list(const char* body, size_t size) {
    json document = parse_document(body, size);
    // An answer that is no array counts as zero entries and the function carries on, so LAN and
    // pinned rows are still rebuilt.
    size_t count = document.is_array() ? document.size() : 0;
    if (!document.is_array()) {
        log_warn("Master list is not a JSON array, no servers listed");
    }
    PingMap* map = ping_map_create();

    std::lock_guard<std::mutex> guard(server_list_lock);
    // The LAN rows found meanwhile stay: the list cannot know them.
    std::vector<ServerEntry> lan_rows;
    // Copied out first, because the loop below overwrites the array from its start.
    for (int i = 0; i < server_count; i++) {
        if (strcmp(server_list[i].country, "LAN") == 0) {
            lan_rows.push_back(server_list[i]);
        }
    }
    if (count > MASTER_ROWS_MAX) {
        // Far more rows than any real list: keep the first ones only.
        log_warn("Master list of %zu entries cut to %zu", count, MASTER_ROWS_MAX);
        count = MASTER_ROWS_MAX;
    }
    // One allocation covers all listed rows. LAN and pinned rows added afterwards grow the list
    // through reserve_row.
    if (count > static_cast<size_t>(server_capacity)) {
        void* rows = realloc(server_list, sizeof(ServerEntry) * count);
        if (!rows) {
            FATAL_ALLOC("hud_serverlist_render");
        }
        server_list = static_cast<ServerEntry*>(rows);
        server_capacity = static_cast<int>(count);
    }
    server_count = static_cast<int>(count);
    player_total = 0;
    for (size_t i = 0; i < count; i++) {
        ServerEntry& row = server_list[i];
        memset(&row, 0, sizeof row);
        row.ping = -1;
        const json& element = document[i];
        // A non-object entry keeps its blank row, so row i still belongs to element i of the
        // document.
        if (!element.is_object()) {
            continue;
        }
        row.players_current = clamp_int(read_number(element, "players_current"));
        row.players_max = clamp_int(read_number(element, "players_max"));
        read_string(element, "name", row.name, sizeof row.name);
        read_string(element, "map", row.map, sizeof row.map);
        read_string(element, "game_mode", row.game_mode, sizeof row.game_mode);
        read_string(element, "identifier", row.identifier, sizeof row.identifier);
        read_string(element, "country", row.country, sizeof row.country);
        // Saturating sum: a hostile list must not overflow the total.
        long long total = static_cast<long long>(player_total) + row.players_current;
        player_total = static_cast<int>(std::clamp<long long>(total, -2147483647ll - 1, 2147483647ll));

        ENetAddress address;
        // Without a map the rows are still listed, only not pinged; the same goes for a row whose
        // identifier gives no numeric address.
        if (!map || !row.identifier[0] || !ping_address(row.identifier, &address)) {
            continue;
        }
        if (!ping_map_add(map, address, row.identifier)) {
            log_warn("No memory to ping %s", row.identifier);
        }
    }
    for (const ServerEntry& row : lan_rows) {
        reserve_row();
        server_list[server_count++] = row;
    }
    // Comes after both the listed and the LAN rows, since it adds only the pins that neither
    // supplied.
    add_pin_rows();
    add_pins_to(map);
    pins_posted = true;
    // Sorting moves rows, so an index into the list does not survive it. Ping answers therefore
    // look rows up by identifier.
    server_list_sort_default();
    return map;
}

// Decodes in place and returns the byte count; the result gets no terminator. "TWFu" has digits
// 19, 22, 5, 46: after two digits 12 bits are held, the top 8 give 'M' and 4 remain, and the next
// two digits complete 'a' and 'n'.
size_t discovery_base64_decode(char* text) {
    uint32_t bits = 0;
    int bit_count = 0;
    size_t out = 0;
    for (const char* c = text; *c; c++) {
        uint32_t digit;
        char ch = *c;
        if (ch >= 'A' && ch <= 'Z') {
            digit = static_cast<uint32_t>(ch - 'A');
        } else if (ch >= 'a' && ch <= 'z') {
            digit = static_cast<uint32_t>(ch - 'a' + 26);
        } else if (ch >= '0' && ch <= '9') {
            digit = static_cast<uint32_t>(ch - '0' + 52);
        } else if (ch == '+') {
            digit = 62;
        } else if (ch == '/') {
            digit = 63;
        } else if (ch == '=') {
            // Padding adds no bits. "TQ==" supplies 12 bits: one byte goes out and the 4 left over
            // are dropped at the end.
            continue;
        } else {
            // Any other character counts as a zero digit, the same as 'A'; it is not skipped.
            digit = 0;
        }
        // Older bits may run off the top of the word. Only the lowest bit_count bits matter, and
        // there are at most 12 of them.
        bits = (bits << 6) | digit;
        bit_count += 6;
        if (bit_count >= 8) {
            bit_count -= 8;
            // Output never overtakes input: 4 digits give at most 3 bytes.
            text[out++] = static_cast<char>((bits >> bit_count) & 0xFF);
        }
    }
    return out;
}

void news_picture_decode(NewsPicture* picture, const unsigned char* data, size_t size) {
    // No shared budget for a single picture; the limit on its sides still applies.
    size_t unlimited = SIZE_MAX;
    news_picture_decode_within(picture, data, size, &unlimited);
}

void news_picture_decode_within(NewsPicture* picture, const unsigned char* data, size_t size,
                                size_t* budget) {
    *picture = NewsPicture{};
    unsigned int width = 0, height = 0;
    LodePNGState state;
    lodepng_state_init(&state);
    // Reads only the PNG header, so the size is known and can be refused before any pixels are
    // allocated.
    unsigned error = lodepng_inspect(&width, &height, &state, data, size);
    lodepng_state_cleanup(&state);
    if (error) {
        log_warn("News picture is not a PNG (%u): %s", error, lodepng_error_text(error));
        return;
    }
    if (width == 0 || height == 0 || width > NEWS_PICTURE_MAX || height > NEWS_PICTURE_MAX) {
        log_warn("News picture of %u x %u refused", width, height);
        return;
    }
    // Widened before multiplying, at 4 bytes a pixel. The largest picture allowed, 2048 x 2048,
    // takes 16 MiB, so two of them use up a feed's 32 MiB.
    size_t bytes = size_t(width) * height * 4;
    if (bytes > *budget) {
        log_warn("News picture of %u x %u not decoded: the feed's pictures are over %zu MiB", width, height,
                 NEWS_DECODED_MAX >> 20);
        return;
    }
    *budget -= bytes;
    // The budget is charged before decoding, so a picture that then fails to decode has still used
    // its share.
    unsigned char* pixels = nullptr;
    error = lodepng_decode32(&pixels, &width, &height, data, size);
    if (error) {
        free(pixels);
        log_warn("News picture could not be decoded (%u): %s", error, lodepng_error_text(error));
        return;
    }
    // Filled in only on success. The reset at the top means every early return leaves an empty
    // picture with null pixels, which news_free can pass to free().
    picture->width = width;
    picture->height = height;
    picture->pixels = pixels;
}

NewsItem* discovery_read_news(const char* body, size_t size) {
    json document = parse_document(body, size);
    if (!document.is_array()) {
        log_warn("News is not a JSON array, no news shown");
        return nullptr;
    }
    NewsItem* first = nullptr;
    // Points at the link to fill next, first the head and then each item's next, so items keep the
    // feed's order without a special case for the first.
    NewsItem** tail = &first;
    size_t budget = NEWS_DECODED_MAX;
    size_t read = 0;
    if (document.size() > size_t(DISCOVERY_NEWS_MAX)) {
        log_warn("News of %zu items: only the first %i are shown and read", document.size(),
                 DISCOVERY_NEWS_MAX);
    }
    for (const json& element : document) {
        // Compares the old count and then raises it, so exactly DISCOVERY_NEWS_MAX items get
        // through before the loop stops.
        if (read++ == size_t(DISCOVERY_NEWS_MAX)) {
            break;
        }
        // Zeroed memory gives empty texts, null pixels and a null next, so the list is always
        // terminated. The item is linked before its element is checked: a non-object stays as an
        // empty tile.
        auto* item = static_cast<NewsItem*>(calloc(1, sizeof(NewsItem)));
        if (!item) {
            FATAL_ALLOC("discovery_read_news");
        }
        *tail = item;
        tail = &item->next;
        if (!element.is_object()) {
            continue;
        }
        read_string(element, "caption", item->caption, sizeof item->caption);
        read_string(element, "url", item->url, sizeof item->url);
        item->tile_size = static_cast<float>(read_number(element, "tilesize"));
        // A number beyond float's range, such as 1e300, turns infinite in the narrowing and is
        // replaced by 0.
        if (!std::isfinite(item->tile_size)) {
            item->tile_size = 0.0f;
        }
        item->color = clamp_int(read_number(element, "color"));
        auto image = element.find("image");
        if (image != element.end() && image->is_string()) {
            const std::string& text = image->get_ref<const std::string&>();
            // The decoder overwrites its input, so it works on a copy of the JSON string. The
            // extra byte holds the terminator its loop stops at.
            char* bytes = static_cast<char*>(malloc(text.size() + 1));
            if (!bytes) {
                FATAL_ALLOC("discovery_read_news");
            }
            memcpy(bytes, text.c_str(), text.size() + 1);
            size_t length = discovery_base64_decode(bytes);
            news_picture_decode_within(&item->picture, reinterpret_cast<unsigned char*>(bytes), length,
                                       &budget);
            free(bytes);
        }
    }
    return first;
}

void news_free(NewsItem* list) {
    while (list) {
        // Read before the item is freed, because the link lies inside it.
        NewsItem* next = list->next;
        free(list->picture.pixels);
        free(list);
        list = next;
    }
}

// Order for the sort: LAN rows first, then more players, lower ping, and name. A server with 12
// players at 80 ms comes before one with 8 at 20 ms. Two LAN rows compare false both ways, which
// the sort treats as equal.
bool server_entry_before(const ServerEntry& a, const ServerEntry& b) {
    bool a_lan = strcmp(a.country, "LAN") == 0;
    bool b_lan = strcmp(b.country, "LAN") == 0;
    if (a_lan || b_lan) {
        // LAN rows stay in the order they were found (the sort is stable).
        return a_lan && !b_lan;
    }
    if (a.players_current != b.players_current) {
        return a.players_current > b.players_current;
    }
    if (a.ping != b.ping) {
        return a.ping < b.ping;
    }
    return strcmp(a.name, b.name) < 0;
}

void server_list_sort_default() {
    if (server_count > 1) {
        std::stable_sort(server_list, server_list + server_count, server_entry_before);
    }
}

// One LAN row in, keyed by its identifier (the sender's address and game
// port): an answer from a server already listed updates its row in place. The
// caller holds server_list_lock.
void merge_lan_row(const ServerEntry& entry, int* lan_rows) {
    // Searched before the limit is tested, so a known server can still refresh its row when the
    // LAN rows are full.
    for (int i = 0; i < server_count; i++) {
        if (strcmp(server_list[i].identifier, entry.identifier) == 0) {
            server_list[i] = entry;
            return;
        }
    }
    if (*lan_rows >= LAN_ROWS_MAX) {
        return;
    }
    reserve_row();
    server_list[server_count++] = entry;
    ++*lan_rows;
    log_info("LAN server found: %s at %s", entry.name, entry.identifier);
}

void discovery_lan_result(const ServerEntry* entries, int count) {
    std::lock_guard<std::mutex> guard(server_list_lock);
    int lan_rows = 0;
    for (int i = 0; i < server_count; i++) {
        // Counted once for the batch; merge_lan_row raises the number as it adds rows, so the
        // limit covers old and new together.
        lan_rows += strcmp(server_list[i].country, "LAN") == 0;
    }
    for (int i = 0; i < count; i++) {
        merge_lan_row(entries[i], &lan_rows);
    }
    server_list_sort_default();
}

void discovery_result(const ServerEntry* entry, float seconds, const char* identifier) {
    // One callback serves both kinds of result: an entry is a LAN answer, otherwise identifier and
    // seconds describe a ping. The LAN path must leave before the lock below, because
    // discovery_lan_result takes the same mutex, which is not recursive.
    if (entry) {
        discovery_lan_result(entry, 1);
        return;
    }
    std::lock_guard<std::mutex> guard(server_list_lock);
    if (identifier) {
        for (int i = 0; i < server_count; i++) {
            if (strcmp(server_list[i].identifier, identifier) == 0) {
                // Whole milliseconds, rounded up: 0.0123 s shows as 13, and an answer in under a
                // millisecond as 1 instead of 0.
                server_list[i].ping = static_cast<int>(std::ceil(static_cast<double>(seconds) * 1000.0));
                break;
            }
        }
    }
    // Ping is one of the sort keys, so a new value can move its row.
    server_list_sort_default();
}

// Binary search over FLAG_CODES: "AD" gives 64, "AE" 65 and "ZW", the last, 314. An unknown code
// gives 63, and so does a lower-case one, since the comparison respects case.
int discovery_flag_icon(const char* country) {
    int low = 0;
    int high = FLAG_COUNT - 1;
    while (low <= high) {
        int middle = (low + high) / 2;
        int order = strcmp(country, FLAG_CODES[middle]);
        if (order == 0) {
            return 64 + middle;
        }
        if (order < 0) {
            high = middle - 1;
        } else {
            low = middle + 1;
        }
    }
    return 63;
}

// Start-up: the deployment settings from config.ini, then the ping and LAN
// threads (which wait for jobs; nothing is sent before the browser asks).
static void discovery_module_init() {
    discovery_settings_load(config_entry_get);
    ping_init();
}

// Only init is a hook here. discovery_start, discovery_poll and discovery_shutdown are not reached
// through the table and have to be called directly.
const Module discovery_module = {.name = "discovery", .init = discovery_module_init};
