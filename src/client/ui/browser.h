// The server browser, the screen the client starts on and returns to after
// every disconnect: tabs, news tiles, the address box with Join and Refresh,
// and the sortable, filterable rows of servers (favourites first), with the
// version, disconnect and connecting dialogs over it.
//
// Nothing that leaves the screen runs inside the drawing: a click records the
// join, and the join (a local map, or a connection attempted across frames
// with a Cancel button) starts after the frame has ended and the row lock is
// released.
#pragma once

#include "discovery/discovery.h"

#include <cstddef>

struct ServerEntry;
struct Texture;
struct UiColor;
struct UiContext;

constexpr int BROWSER_ADDRESS_SIZE = 128; // 127 characters and the terminator
// Local map files larger than any 512 x 512 x 64 map are refused unread.
constexpr size_t BROWSER_MAP_FILE_MAX = size_t(512) * 512 * 64 * 8;
// The news tiles that fit in one layout row (and below the flag icons).
constexpr int BROWSER_NEWS_TILES_MAX = DISCOVERY_NEWS_MAX;

enum BrowserOrder {
    BROWSER_ORDER_DEFAULT = 0,
    BROWSER_ORDER_PLAYERS,
    BROWSER_ORDER_NAME,
    BROWSER_ORDER_MAP,
    BROWSER_ORDER_MODE,
    BROWSER_ORDER_PING,
};

extern char browser_address[BROWSER_ADDRESS_SIZE];

// Fills the screen_servers record.
void browser_init();

void browser_enter();
void browser_draw(UiContext* ui, float scale_x, float scale_y);
// Escape asks whether to quit (or closes the disconnect dialog first); Y and
// N answer the question.
struct InputEvent;
bool browser_input(const InputEvent& event);
// The disconnect dialog shows its reason until the player closes it.
bool browser_notice_dialog_open();
// Leaves the browser for a local map or a server. typed: the text came from
// the address box, the only text that may name a map file on disk.
void browser_join(const char* address, const char* name, bool typed);
void browser_frame_end();
Texture* browser_icon_texture(int icon_id, bool* square);

// The pieces of the rows, exposed for tests and the benchmark.
// Sorts in place (stable); the caller holds server_list_lock.
void browser_sort(ServerEntry* rows, int count, int order);
// The row's name, identifier, map or mode contains the filter (case-sensitive).
bool browser_row_matches(const ServerEntry& row, const char* filter);
// 2 for an empty or full server (drawn at half brightness), else 1.
int browser_dim(const ServerEntry& row);
// The ping's colour: green below 110 ms, red from 200 ms, yellow between.
UiColor browser_ping_color(int ping, int dim);
// The rows to draw, favourites first, each group in list order; returns how
// many indices were written (at most max) and the favourites among them.
int browser_visible_rows(const ServerEntry* rows, int count, const char* filter, int* out, int max,
                         int* favourites);
// Reads a local map file: only a regular file of at most max bytes; nullptr
// with a log line otherwise (a folder, a FIFO or a device is never read).
unsigned char* browser_read_map_file(const char* path, size_t max, size_t* size);
