// The server browser screen.
#include "ui/browser.h"

#include "core/config.h"
#include "core/input.h"
#include "core/keys.h"
#include "discovery/discovery.h"
#include "discovery/ping.h"
#include "game/gamestate.h"
#include "game/player.h"
#include "gfx/texture.h"
#include "map/map.h"
#include "microui/microui.h"
#include "net/connect.h"
#include "net/network.h"
#include "render/camera.h"
#include "shared/address.h"
#include "shared/log.h"
#include "shared/protocol/demo.h"
#include "shared/text.h"
#include "shared/version.h"
#include "ui/favourites.h"
#include "ui/menu.h"
#include "ui/replay.h"
#include "ui/screen.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Serves two purposes: the text to join, and the filter that draw_servers applies to the list
// while the player types. browser_enter clears it, so a refresh shows the whole list again.
char browser_address[BROWSER_ADDRESS_SIZE] = {};

namespace {

// What the frame asked for; done by browser_frame_end.
struct PendingJoin {
    bool requested;
    bool typed;
    // Keeps a missing name apart from an empty one, since the array below cannot hold a null;
    // browser_frame_end turns false back into a null pointer.
    bool has_name;
    char address[BROWSER_ADDRESS_SIZE];
    char name[64]; // a row's name or a news caption
};
// The widgets only record what was asked. Joining, refreshing or cancelling during the drawing
// would change the screen, the list or the connection under the widgets still to come.
PendingJoin pending_join = {};
bool refresh_requested = false;
bool star_requested = false;
// Copies, not pointers into the row: by the time browser_frame_end uses them, server_list_lock has
// been released and the list may have changed.
char star_identifier[32] = {};
char star_name[32] = {};
bool cancel_requested = false;
bool version_dialog_closed = false;
// The disconnect dialog keeps its reason until the player closes it, however
// short the notice it came from was on screen.
struct NoticeDialog {
    bool open;
    float notice_start; // the big notice it was taken from
    char text[sizeof big_notice.text];
};
NoticeDialog notice_dialog = {};
// The rows drawn this frame, favourites first (reused, grows with the list).
std::vector<int> visible;

Texture news_textures[BROWSER_NEWS_TILES_MAX] = {};
// Only compared with news, never followed, so it may point to a list that is gone.
const NewsItem* news_textures_of = nullptr; // the list the textures were made from

int text_height(UiContext* ui) {
    return ui->text_height(ui->style->font);
}

UiColor dimmed(int value, int dim) {
    int v = value / dim;
    return ui_color(v, v, v, 255);
}

void set_join_title(const char* what) {
    char title[128];
    if (what && what[0]) {
        snprintf(title, sizeof title, "Quarrybound %s - %s", GAME_VERSION, what);
    } else {
        text_copy(title, sizeof title, WINDOW_TITLE);
    }
    menu_set_title(title);
}

void request_join(const char* address, const char* name, bool typed) {
    if (pending_join.requested || connect_pending()) {
        return; // one join at a time
    }
    pending_join.requested = true;
    pending_join.typed = typed;
    pending_join.has_name = name != nullptr;
    // The strings may lie in a server row that is only stable while the caller holds
    // server_list_lock, so they are copied at once.
    text_copy(pending_join.address, sizeof pending_join.address, address);
    text_copy(pending_join.name, sizeof pending_join.name, name ? name : "");
}

bool open_local_map(const char* path) {
    size_t size = 0;
    unsigned char* data = browser_read_map_file(path, BROWSER_MAP_FILE_MAX, &size);
    if (!data) {
        big_notice_set("Cannot open that map file", COLOR_RED, 5.0f);
        return false;
    }
    bool whole = map_replace(data, size);
    // The buffer still belongs to this function after map_replace, whether that succeeded or not,
    // so it is freed before the result is looked at.
    free(data);
    if (!whole) {
        log_error("%s is not a complete map", path);
        big_notice_set("Not a valid map file", COLOR_RED, 5.0f);
        return false;
    }
    log_info("Opened the map %s", path);
    // A refusal of an earlier attempt has nothing to say about this map.
    big_notice_hide();
    player_local().pos = glm::vec3(256.0f, 63.0f, 256.0f);
    camera.mode = CAMERA_FIRST_PERSON;
    set_join_title(path);
    return true;
}

void draw_tabs(UiContext* ui) {
    char info[64];
    if (server_count > 0) {
        snprintf(info, sizeof info, "%i players on %i servers", player_total, server_count);
    } else {
        snprintf(info, sizeof info, "No servers");
    }
    menu_tab_row(ui, MENU_TAB_SERVERS, info, UI_OPT_ALIGNRIGHT | UI_OPT_NOINTERACT);
}

void draw_news(UiContext* ui, int height) {
    if (!news_loaded || !settings.show_news || !news) {
        return;
    }
    int one[1] = {-1};
    ui_layout_row(ui, 1, one, static_cast<int>(0.3f * static_cast<float>(height)));
    ui_begin_panel(ui, "News", 0);
    // The panel takes 30 % of the window, and 4.125 text heights of that are left for what
    // surrounds the picture. With height 600 and text 16 high, h is 180 - 66 = 114, and a
    // tile_size of 1.5 makes the tile 171 wide.
    float h = 0.3f * static_cast<float>(height) - 4.125f * static_cast<float>(text_height(ui));
    // The lower limit of 1 matters in small windows: microui reads a size of 0 as the default one
    // and a negative size as a distance from the far edge.
    int tile_height = std::max(1, static_cast<int>(std::lround(h)));
    int widths[BROWSER_NEWS_TILES_MAX];
    int count = 0;
    for (const NewsItem* n = news; n && count < BROWSER_NEWS_TILES_MAX; n = n->next) {
        float size = std::clamp(n->tile_size, 0.0f, 16.0f);
        widths[count++] = std::max(1, static_cast<int>(std::lround(h * size)));
    }
    ui_layout_row(ui, count, widths, 0);
    int index = 0;
    // Stops at the count of the first loop, so widths[index] is always one that was filled in, and
    // tiles beyond BROWSER_NEWS_TILES_MAX are left out.
    for (const NewsItem* n = news; n && index < count; n = n->next, index++) {
        ui_layout_begin_column(ui);
        int w[1] = {widths[index]};
        ui_layout_row(ui, 1, w, tile_height);
        // The picture buttons all have an empty label, from which microui makes a widget's id. The
        // pushed index keeps them apart, so a click reaches the right tile.
        ui_push_id(ui, &index, sizeof index);
        // Icon 32 + index is the number that browser_icon_texture maps back to
        // news_textures[index]; the two must change together.
        bool clicked = ui_button(ui, "", 32 + index, UI_OPT_NOFRAME) != 0;
        ui_pop_id(ui);
        ui_layout_row(ui, 1, w, 0);
        // The colour is packed with red in the lowest byte: 0x0080FF gives red 255, green 128 and
        // blue 0.
        ui->style->colors[UI_COLOR_TEXT] =
            ui_color(n->color & 0xFF, (n->color >> 8) & 0xFF, (n->color >> 16) & 0xFF, 255);
        ui_text(ui, n->caption);
        ui->style->colors[UI_COLOR_TEXT] = MENU_TEXT_NORMAL;
        ui_layout_end_column(ui);
        if (clicked) {
            if (strncmp(n->url, "ulo://", 6) == 0) {
                request_join(n->url, n->caption, false);
            } else if (menu_url_is_web(n->url)) {
                menu_open_url(n->url);
            } else {
                log_warn("News link %.40s is neither a server nor a web address", n->url);
            }
        }
    }
    ui_end_panel(ui);
}

void draw_address_row(UiContext* ui) {
    int refresh = static_cast<int>(1.6f * static_cast<float>(menu_text_width(ui, "Refresh")));
    int join = 2 * menu_text_width(ui, "Join");
    // Negative widths are measured from the right edge. With refresh = 100 and join = 60 the text
    // box ends 160 before the edge, Join ends 100 before it, and Refresh fills the rest.
    int widths[3] = {-refresh - join, -refresh, -1};
    ui_layout_row(ui, 3, widths, 0);
    bool submit = (ui_textbox(ui, browser_address, sizeof browser_address, 0) & UI_RES_SUBMIT) != 0;
    if (ui_button(ui, "Join", 16, UI_OPT_ALIGNRIGHT)) {
        submit = true;
    }
    // Refresh always starts over at once, dropping a request still pending
    // (a list host that never answers must not make it useless).
    if (ui_button(ui, "Refresh", 17, UI_OPT_ALIGNRIGHT)) {
        refresh_requested = true;
    }
    if (submit) {
        request_join(browser_address, nullptr, true);
    }
}

// One row of the list; true when it was clicked (anywhere but its star).
bool draw_row(UiContext* ui, const ServerEntry& row, bool favourite) {
    char players[32];
    if (row.players_current < 0) {
        snprintf(players, sizeof players, "-");
    } else {
        snprintf(players, sizeof players, "%i/%i", row.players_current, row.players_max);
    }
    int d = browser_dim(row);
    // Rows often share labels such as a map or a mode, so the server's identifier goes into the
    // widget ids. A widget then also stays with its server when sorting moves the row. strnlen
    // keeps the read inside the field.
    ui_push_id(ui, row.identifier, static_cast<int>(strnlen(row.identifier, sizeof row.identifier)));
    ui->style->colors[UI_COLOR_TEXT] = dimmed(230, d);
    bool clicked = false;
    // |= always calls ui_button, so each cell is drawn even after an earlier one was clicked; a
    // short-circuiting || would leave the rest of the row out.
    clicked |= ui_button(ui, players, 0, UI_OPT_ALIGNCENTER | UI_OPT_NOFRAME) != 0;
    clicked |= ui_button(ui, "", discovery_flag_icon(row.country), UI_OPT_NOFRAME) != 0;
    UiColor star = favourite ? ui_color(255, 255, 0, 255) : ui_color(110 / d, 110 / d, 110 / d, 255);
    // The star stays out of clicked, so marking a favourite does not also join the server.
    if (menu_button_colored(ui, "*", 0, UI_OPT_ALIGNCENTER | UI_OPT_NOFRAME, star)) {
        star_requested = true;
        text_copy(star_identifier, sizeof star_identifier, row.identifier);
        text_copy(star_name, sizeof star_name, row.name);
    }
    ui->style->colors[UI_COLOR_TEXT] = dimmed(230, d);
    clicked |= ui_button(ui, row.name, 0, UI_OPT_NOFRAME) != 0;
    clicked |= ui_button(ui, row.map, 0, UI_OPT_NOFRAME) != 0;
    clicked |= ui_button(ui, row.game_mode, 0, UI_OPT_ALIGNCENTER | UI_OPT_NOFRAME) != 0;
    char ping[32];
    if (row.ping >= 0) {
        snprintf(ping, sizeof ping, "%ims", row.ping);
        ui->style->colors[UI_COLOR_TEXT] = browser_ping_color(row.ping, d);
    } else {
        snprintf(ping, sizeof ping, "?");
    }
    clicked |= ui_button(ui, ping, 0, UI_OPT_ALIGNCENTER | UI_OPT_NOFRAME) != 0;
    ui->style->colors[UI_COLOR_TEXT] = MENU_TEXT_NORMAL;
    ui_pop_id(ui);
    return clicked;
}

// An empty line of the list standing in for `lines` rows that are out of sight.
void skip_lines(UiContext* ui, int lines, int line_height, int spacing) {
    if (lines <= 0) {
        return;
    }
    int one[1] = {-1};
    // The layout adds one spacing after the item by itself, so the last one is taken off: 10 lines
    // of 20 with spacing 4 need 236, and the next row starts 240 further down, as after ten real
    // rows.
    ui_layout_row(ui, 1, one, lines * (line_height + spacing) - spacing);
    ui_layout_next(ui);
}

void draw_heading(UiContext* ui, const char* text, int widths_row[7], int c) {
    int one[1] = {-1};
    ui_layout_row(ui, 1, one, c);
    ui->style->colors[UI_COLOR_TEXT] = MENU_TEXT_CURRENT;
    ui_label(ui, text);
    ui->style->colors[UI_COLOR_TEXT] = MENU_TEXT_NORMAL;
    // The heading replaced the row layout with a single column; the seven columns must be back
    // before the next draw_row.
    ui_layout_row(ui, 7, widths_row, c);
}

void draw_servers(UiContext* ui) {
    char status[160];
    discovery_status(status, sizeof status);
    int one[1] = {-1};
    ui_layout_row(ui, 1, one, -1);
    ui_begin_panel(ui, "Servers", 0);
    UiContainer* panel = ui_get_current_container(ui);
    int w = panel->body.w;
    float fw = static_cast<float>(w);
    int spacing = ui->style->spacing;
    // The same height microui gives a row whose height is 0. It is spelled out because the scroll
    // arithmetic below needs the exact number.
    int c = ui->style->size.y + 2 * ui->style->padding;

    int header[5] = {static_cast<int>(0.12f * fw), static_cast<int>(0.418f * fw),
                     static_cast<int>(0.22f * fw), static_cast<int>(0.117f * fw), -1};
    ui_layout_row(ui, 5, header, 0);
    static const char* const HEADERS[5] = {"Players", "Name", "Map", "Mode", "Ping"};
    static const int ORDERS[5] = {BROWSER_ORDER_PLAYERS, BROWSER_ORDER_NAME, BROWSER_ORDER_MAP,
                                  BROWSER_ORDER_MODE, BROWSER_ORDER_PING};
    int clicked_header = -1;
    for (int i = 0; i < 5; i++) {
        if (ui_button(ui, HEADERS[i], 0, UI_OPT_ALIGNCENTER)) {
            clicked_header = i;
        }
    }
    // The star shares the name's column.
    int row_widths[7] = {header[0], c, c, header[1] - 2 * c - 3 * spacing, header[2], header[3], -1};

    // Where the list stands, above whatever rows are there already (the LAN
    // servers and the favourites do not wait for the master list).
    if (status[0]) {
        ui_layout_row(ui, 1, one, 0);
        ui_button(ui, status, 0, UI_OPT_ALIGNCENTER | UI_OPT_NOFRAME | UI_OPT_NOINTERACT);
    }
    // Held until the function returns: the sort, the indexes in visible and the row references all
    // need the list to stand still. Strings that outlive the lock are copied by request_join and
    // draw_row.
    std::lock_guard<std::mutex> guard(server_list_lock);
    if (clicked_header >= 0) {
        // Sorts the shared list itself, so the order lasts beyond this frame. It has to happen
        // before browser_visible_rows, whose result is a set of positions in that order.
        browser_sort(server_list, server_count, ORDERS[clicked_header]);
    }
    if (server_count <= 0) {
        ui_end_panel(ui);
        return;
    }
    if (static_cast<int>(visible.size()) < server_count) {
        visible.resize(static_cast<size_t>(server_count));
    }
    int favourites = 0;
    int shown = browser_visible_rows(server_list, server_count, browser_address, visible.data(), server_count,
                                     &favourites);
    // Lines: with favourites, a heading above them and one above the rest.
    bool headings = favourites > 0;
    int lines = shown + (headings ? 2 : 0);
    // microui moves the layout body by the scroll offset, so top rises above the clip rectangle as
    // the player scrolls down.
    UiLayout& layout = ui->layout_stack.items[ui->layout_stack.idx - 1];
    int line = c + spacing;
    int top = layout.body.y + layout.next_row; // screen y of the first line
    UiRect clip = ui_get_clip_rect(ui);
    // Only lines touching the clip rectangle are built. With line = 24, top = -140 and a clip from
    // 100 to 300, first is 240 / 24 = 10 and last is 440 / 24 + 1 = 19, the extra one covering a
    // line cut off at the bottom.
    int first = std::clamp((clip.y - top) / line, 0, lines);
    int last = std::clamp((clip.y + clip.h - top) / line + 1, first, lines);
    skip_lines(ui, first, c, spacing);
    ui_layout_row(ui, 7, row_widths, c);
    const char* join_identifier = nullptr;
    const char* join_name = nullptr;
    int l = first;
    for (; l < last && !join_identifier; l++) {
        int k = l;
        if (headings) {
            if (l == 0) {
                draw_heading(ui, "Favourites", row_widths, c);
                continue;
            }
            if (l == favourites + 1) {
                draw_heading(ui, "All servers", row_widths, c);
                continue;
            }
            k = l <= favourites ? l - 1 : l - 2;
        }
        const ServerEntry& row = server_list[visible[static_cast<size_t>(k)]];
        if (draw_row(ui, row, k < favourites)) {
            join_identifier = row.identifier;
            join_name = row.name;
        }
    }
    // The rest keeps its room, so that the scroll range stays the same.
    skip_lines(ui, lines - l, c, spacing);
    if (join_identifier) {
        // Still under the lock, because both pointers lead into server_list.
        request_join(join_identifier, join_name, false);
    }
    ui_end_panel(ui);
}

// A rectangle w x h (800 x 600 units, scaled by s) centred across the window's
// width, its top at y.
UiRect centred_rect(int width, float s, int w, int y, int h) {
    // Only the x position is centred. For width 1600, s = 2 and a dialog 350 x 200 at y = 200, the
    // result is x = 450, y = 400, 700 wide and 400 high.
    return ui_rect(static_cast<int>((static_cast<float>(width) - float(w) * s) / 2),
                   static_cast<int>(float(y) * s), static_cast<int>(float(w) * s),
                   static_cast<int>(float(h) * s));
}

// A dialog window held at `forced` every frame and in front of everything;
// `initial` is where the toolkit opens it the first time. False when closed.
bool begin_fixed_dialog(UiContext* ui, const char* title, UiRect initial, UiRect forced) {
    UiContainer* cnt = ui_get_container(ui, title);
    // A width of 0 marks a container that was never laid out; it is left alone so that
    // ui_begin_window can place it at initial. Otherwise the rectangle is set before the window
    // begins, so a changed window size takes effect in this frame.
    if (cnt && cnt->rect.w != 0) {
        cnt->rect = forced;
    }
    if (!ui_begin_window(ui, title, initial, UI_OPT_NOCLOSE | UI_OPT_NORESIZE | UI_OPT_HOLDFOCUS)) {
        return false;
    }
    cnt = ui_get_current_container(ui);
    cnt->rect = forced;
    ui_bring_to_front(ui, cnt);
    return true;
}

void draw_version_dialog(UiContext* ui, int width, float s) {
    // Closing lasts until browser_enter clears the flag, so a refresh brings the dialog back while
    // version_outdated holds.
    if (!version_outdated || version_dialog_closed) {
        return;
    }
    if (!begin_fixed_dialog(ui, "NEW CLIENT VERSION AVAILABLE!", ui_rect(300, 200, 350, 200),
                            centred_rect(width, s, 350, 200, 200))) {
        return;
    }
    int one[1] = {-1};
    // A negative height is measured from the bottom, which leaves 1.75 text heights free for the
    // row of buttons.
    ui_layout_row(ui, 1, one, static_cast<int>(-1.75f * static_cast<float>(text_height(ui))));
    char text[512];
    snprintf(text, sizeof text, "Your game is outdated and should be updated immediately.\n\nHead over to %s",
             discovery_settings.website);
    ui_text(ui, text);
    int close = static_cast<int>(1.6f * static_cast<float>(menu_text_width(ui, "Close")));
    int widths[2] = {-close, -1};
    ui_layout_row(ui, 2, widths, 0);
    if (ui_button(ui, "Go to website", 0, UI_OPT_ALIGNCENTER)) {
        menu_open_url(discovery_settings.website);
    }
    if (ui_button(ui, "Close", 0, UI_OPT_ALIGNCENTER)) {
        version_dialog_closed = true;
    }
    ui_end_window(ui);
}

void draw_notice_dialog(UiContext* ui, int width, float s) {
    // A notice is recognised by its start time and taken once. Without that test the dialog would
    // open again on the frame after Close for as long as the same notice is visible.
    if (big_notice_visible() && !connect_pending() && big_notice.start != notice_dialog.notice_start) {
        notice_dialog.open = true;
        notice_dialog.notice_start = big_notice.start;
        text_copy(notice_dialog.text, sizeof notice_dialog.text, big_notice.text);
    }
    // A running connect hides the dialog without closing it, so an unread reason comes back if the
    // attempt ends on this screen.
    if (!notice_dialog.open || connect_pending()) {
        return;
    }
    if (!begin_fixed_dialog(ui, "Disconnected from server", ui_rect(200, 250, 300, 100),
                            centred_rect(width, s, 300, 250, 100))) {
        return;
    }
    int widths[2] = {static_cast<int>(1.5f * static_cast<float>(menu_text_width(ui, "Reason:"))), -1};
    ui_layout_row(ui, 2, widths, 0);
    ui_text(ui, "Reason:");
    ui_text(ui, notice_dialog.text);
    int close = static_cast<int>(1.6f * static_cast<float>(menu_text_width(ui, "Close")));
    int row[2] = {-close, -1};
    ui_layout_row(ui, 2, row, 0);
    // Fills the wide left cell with nothing, which pushes Close to the right edge.
    ui_layout_next(ui);
    if (ui_button(ui, "Close", 0, UI_OPT_ALIGNCENTER)) {
        notice_dialog.open = false;
    }
    ui_end_window(ui);
}

void draw_connecting_dialog(UiContext* ui, int width, float s) {
    if (!connect_pending()) {
        return;
    }
    UiRect forced = centred_rect(width, s, 300, 250, 100);
    if (!begin_fixed_dialog(ui, "Connecting", forced, forced)) {
        return;
    }
    int one[1] = {-1};
    ui_layout_row(ui, 1, one, 0);
    char text[96];
    snprintf(text, sizeof text, connect_resolving() ? "Looking up %s..." : "Connecting to %s...",
             connect_target());
    ui_label(ui, text);
    int cancel = static_cast<int>(1.6f * static_cast<float>(menu_text_width(ui, "Cancel")));
    int widths[2] = {-cancel, -1};
    ui_layout_row(ui, 2, widths, 0);
    ui_layout_next(ui);
    if (ui_button(ui, "Cancel", 0, UI_OPT_ALIGNCENTER)) {
        cancel_requested = true;
    }
    ui_end_window(ui);
}

void ensure_news_texture(int index) {
    // A different list makes all cached pictures stale, so they are freed together; each is made
    // again when its tile is next asked for.
    if (news_textures_of != news) {
        for (Texture& t : news_textures) {
            if (t.name) {
                texture_free(&t);
            }
            t = Texture{};
        }
        news_textures_of = news;
    }
    Texture& t = news_textures[index];
    if (t.name) {
        return;
    }
    const NewsItem* n = news;
    for (int i = 0; n && i < index; i++) {
        n = n->next;
    }
    // Leaves the name at 0, so browser_icon_texture returns null for this tile and the next call
    // tries again.
    if (!n || n->picture.width == 0 || !n->picture.pixels) {
        return;
    }
    // The first factor is widened to size_t so that the whole product is computed in that type.
    size_t bytes = size_t(n->picture.width) * n->picture.height * 4;
    auto* pixels = static_cast<uint8_t*>(malloc(bytes));
    if (!pixels) {
        FATAL_ALLOC("ensure_news_texture");
    }
    // The news item keeps its own pixels; texture_create is handed this separate copy.
    memcpy(pixels, n->picture.pixels, bytes);
    texture_create(&t, static_cast<int>(n->picture.width), static_cast<int>(n->picture.height), pixels);
    texture_set_linear(t.name);
}

} // namespace

void browser_sort(ServerEntry* rows, int count, int order) {
    if (count <= 1) {
        return;
    }
    // The stable sort keeps the earlier order among equal rows: a click on Name and then on
    // Players lists servers with equal player counts by name.
    auto by = [rows, count](auto before) { std::stable_sort(rows, rows + count, before); };
    switch (order) {
    // The only descending order: the fullest servers come first and those with an unknown count
    // (negative) last.
    case BROWSER_ORDER_PLAYERS:
        by([](const ServerEntry& a, const ServerEntry& b) { return a.players_current > b.players_current; });
        break;
    // strcmp compares bytes, so capitals sort before small letters: "Zoo" comes ahead of "alpha".
    case BROWSER_ORDER_NAME:
        by([](const ServerEntry& a, const ServerEntry& b) { return strcmp(a.name, b.name) < 0; });
        break;
    case BROWSER_ORDER_MAP:
        by([](const ServerEntry& a, const ServerEntry& b) { return strcmp(a.map, b.map) < 0; });
        break;
    case BROWSER_ORDER_MODE:
        by([](const ServerEntry& a, const ServerEntry& b) { return strcmp(a.game_mode, b.game_mode) < 0; });
        break;
    case BROWSER_ORDER_PING:
        // Unmeasured (-1) sorts before every measured ping.
        by([](const ServerEntry& a, const ServerEntry& b) { return a.ping < b.ping; });
        break;
    default:
        by(server_entry_before);
        break;
    }
}

bool browser_row_matches(const ServerEntry& row, const char* filter) {
    if (!filter[0]) {
        return true;
    }
    // The fields are fixed buffers; a row straight from the network is still
    // terminated within them.
    return strstr(row.name, filter) || strstr(row.identifier, filter) || strstr(row.map, filter) ||
           strstr(row.game_mode, filter);
}

int browser_dim(const ServerEntry& row) {
    // 0/32 and 32/32 give 2, which halves the row's colours, and 5/32 gives 1. Raising a negative
    // maximum to 0 keeps a row with unknown counts (-1 of -1) from passing as full.
    return row.players_current == 0 || row.players_current >= std::max(row.players_max, 0) ? 2 : 1;
}

UiColor browser_ping_color(int ping, int dim) {
    // Green below 110, yellow from 110 to 199, red from 200. A ping of 150 in a dimmed row gives
    // (127, 127, 0).
    if (ping < 110) {
        return ui_color(0, 255 / dim, 0, 255);
    }
    if (ping >= 200) {
        return ui_color(255 / dim, 0, 0, 255);
    }
    return ui_color(255 / dim, 255 / dim, 0, 255);
}

// Writes row indexes, not rows. If rows 1 and 3 of five are pinned and all match, out becomes 1,
// 3, 0, 2, 4 and favourites is 2. The order within each group stays that of the list. The static
// buffer saves an allocation per frame but rules out calls from two threads at once.
int browser_visible_rows(const ServerEntry* rows, int count, const char* filter, int* out, int max,
                         int* favourites) {
    // One pass: favourites fill `out` from the front, the others a buffer
    // that is appended after them.
    static std::vector<int> others;
    others.clear();
    int n = 0;
    for (int i = 0; i < count; i++) {
        if (!browser_row_matches(rows[i], filter)) {
            continue;
        }
        if (discovery_pinned(rows[i].identifier)) {
            if (n < max) {
                out[n++] = i;
            }
        } else {
            others.push_back(i);
        }
    }
    // Taken before the other rows are added, while n still counts favourites alone.
    if (favourites) {
        *favourites = n;
    }
    for (size_t k = 0; k < others.size() && n < max; k++) {
        out[n++] = others[k];
    }
    return n;
}

// Returns a malloc buffer that the caller frees, or null after logging the reason; size is written
// only on success.
unsigned char* browser_read_map_file(const char* path, size_t max, size_t* size) {
    // Non-blocking open: a FIFO must not hang the window before it is refused.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        log_error("Cannot open the map file %.100s: %s", path, strerror(errno));
        return nullptr;
    }
    struct stat st;
    // Asks the open descriptor instead of the path, so the checks apply to the very file that is
    // read below, even if the path is replaced meanwhile.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        log_error("%.100s is not a regular file, not opened as a map", path);
        close(fd);
        return nullptr;
    }
    // The sign is tested first, because a negative size would become huge in the unsigned
    // comparison.
    if (st.st_size <= 0 || static_cast<unsigned long long>(st.st_size) > max) {
        log_error("The map file %.100s has %lld bytes, refused (at most %zu)", path,
                  static_cast<long long>(st.st_size), max);
        close(fd);
        return nullptr;
    }
    size_t length = static_cast<size_t>(st.st_size);
    auto* data = static_cast<unsigned char*>(malloc(length));
    if (!data) {
        FATAL_ALLOC("browser_read_map_file");
    }
    size_t done = 0;
    while (done < length) {
        // read may deliver less than asked, so it is repeated until the buffer is full. An
        // interrupted call is tried again; 0 means the file has shrunk since fstat, and the length
        // check below then refuses it.
        ssize_t got = read(fd, data + done, length - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        done += static_cast<size_t>(got);
    }
    close(fd);
    if (done != length) {
        log_error("The map file %.100s could not be read whole", path);
        free(data);
        return nullptr;
    }
    *size = length;
    return data;
}

void browser_enter() {
    // Leaving the game screen ends a replay, so that it feeds nothing more.
    replay_stop();
    connect_cancel();
    // Runs for Refresh as well as on entering the screen, so a join still waiting is dropped here.
    // notice_dialog is left alone on purpose of its rule: only the player closes it.
    pending_join = PendingJoin{};
    refresh_requested = star_requested = cancel_requested = false;
    version_dialog_closed = false;
    browser_address[0] = 0;
    ping_queues_clear();
    if (network_connected) {
        network_disconnect();
    }
    menu_set_title(WINDOW_TITLE);
    // Both hooks may be unset, so each is tested before use. A pointer still captured is released,
    // as the menu needs it.
    if (menu_platform.pointer_captured && menu_platform.pointer_captured() && menu_platform.pointer_capture) {
        menu_platform.pointer_capture(false);
    }
    discovery_start();
}

void browser_draw(UiContext* ui, float, float scale_y) {
    int width = settings.xres;
    int height = settings.yres;
    menu_draw_background(width, height);
    if (menu_begin_main(ui, width, height)) {
        draw_tabs(ui);
        draw_news(ui, height);
        draw_address_row(ui);
        draw_servers(ui);
        ui_end_window(ui);
    }
    draw_version_dialog(ui, width, scale_y);
    draw_notice_dialog(ui, width, scale_y);
    draw_connecting_dialog(ui, width, scale_y);
    menu_draw_quit_prompt(ui, width, scale_y);
    // Comes after the widgets, so whatever it changes is seen from the next frame on.
    discovery_poll();
}

bool browser_input(const InputEvent& event) {
    // Escape closes the disconnect dialog before it asks whether to quit.
    if (notice_dialog.open && !menu_quit_asking() && event.kind == INPUT_KEY && event.press == INPUT_PRESS &&
        event.action == ACTION_QUIT_GAME) {
        notice_dialog.open = false;
        return true;
    }
    return menu_quit_input(event);
}

bool browser_notice_dialog_open() {
    return notice_dialog.open;
}

void browser_join(const char* address, const char* name, bool typed) {
    // Only text from the address box is tried as a path. Rows and news links go straight to the
    // connect, so their addresses never open a local file.
    if (typed) {
        struct stat st;
        if (stat(address, &st) == 0) {
            // A path on disk: a demo, a map, or an error line, never a
            // server address. A FIFO, a terminal or a folder is refused
            // before any of its bytes is read: reading one would wait.
            if (!S_ISREG(st.st_mode)) {
                log_error("%.100s is not a regular file, not opened", address);
                big_notice_set("Not a map or demo file", COLOR_RED, 5.0f);
                return;
            }
            // Either kind of file leads to the game screen only if it opened; after a failure the
            // player stays in the browser.
            if (demo_file_is_demo(address) ? replay_start(address) : open_local_map(address)) {
                screen_set(&screen_game);
            }
            return;
        }
    }
    set_join_title(name);
    // The title was set for the attempt, so a refusal has to put the old one back. If address_read
    // finds nothing wrong with the text, no notice is added here.
    if (!connect_begin(address)) {
        menu_set_title(WINDOW_TITLE);
        // The same reader as the connect's: tell the player what is wrong.
        Address parsed;
        AddressError error = address_read(address, &parsed);
        if (error == ADDRESS_NOT_ADDRESS) {
            big_notice_set("Not a server address", COLOR_RED, 5.0f);
        } else if (error != ADDRESS_OK) {
            char line[128];
            snprintf(line, sizeof line, "Not a server address: %s", address_error_text(error));
            big_notice_set(line, COLOR_RED, 5.0f);
        }
    }
}

void browser_frame_end() {
    menu_quit_frame_end();
    if (cancel_requested) {
        cancel_requested = false;
        connect_cancel();
        menu_set_title(WINDOW_TITLE);
    }
    if (star_requested) {
        star_requested = false;
        favourites_toggle(star_identifier, star_name);
    }
    if (refresh_requested) {
        refresh_requested = false;
        log_info("Refreshing the server list");
        browser_enter();
        // A refresh wins over a join asked for in the same frame, since browser_enter has already
        // cleared pending_join and cancelled any connect.
        return;
    }
    if (pending_join.requested) {
        // Works on a copy with the flag already cleared, so a request is carried out once,
        // whatever browser_join leads to.
        PendingJoin join = pending_join;
        pending_join.requested = false;
        browser_join(join.address, join.has_name ? join.name : nullptr, join.typed);
        // A demo or a map has opened the game screen; stepping the connect here would act for a
        // screen that is no longer shown.
        if (current_screen != &screen_servers) {
            return;
        }
    }
    // Advances a running attempt by one step per frame, which keeps the window responsive while it
    // waits.
    switch (connect_step()) {
    case CONNECT_DONE:
        // The first version's refusal does not follow the player into the game.
        if (big_notice_visible() && strcmp(big_notice.text, "No response") == 0) {
            big_notice_hide();
        }
        screen_set(&screen_game);
        break;
    case CONNECT_FAILED:
        menu_set_title(WINDOW_TITLE);
        break;
    default:
        break;
    }
}

Texture* browser_icon_texture(int icon_id, bool* square) {
    if (square) {
        *square = false;
    }
    // The icons draw_address_row gives to Join (16) and Refresh (17).
    if (icon_id == 16 || icon_id == 17) {
        if (square) {
            *square = true;
        }
        return icon_id == 16 ? menu_join_texture() : menu_wait_texture();
    }
    // The range check keeps the index inside news_textures. Other ids fall through to the menu's
    // own icons.
    if (icon_id >= 32 && icon_id < 32 + BROWSER_NEWS_TILES_MAX) {
        ensure_news_texture(icon_id - 32);
        Texture& t = news_textures[icon_id - 32];
        return t.name ? &t : nullptr;
    }
    return menu_icon_texture(icon_id, square);
}

void browser_init() {
    // Refresh calls browser_enter directly too, so it must also work while this screen is already
    // the current one.
    screen_servers.on_enter = browser_enter;
    screen_servers.draw_2d = browser_draw;
    screen_servers.icon_texture = browser_icon_texture;
    screen_servers.on_frame_end = browser_frame_end;
    screen_servers.on_input = browser_input;
}
