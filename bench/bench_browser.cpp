// The server browser with 5000 servers: one whole frame of the screen (tabs,
// address row, header, the filtered and sorted rows, favourites first) as the
// main thread builds it, and sorting the rows by each header. Text is
// measured by a fixed-width stand-in, so only the screen's own work counts.
#include "core/config.h"
#include "discovery/discovery.h"
#include "microui/microui.h"
#include "ui/browser.h"
#include "ui/favourites.h"
#include "ui/screen.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <vector>

namespace {

// Sizes the allocation, server_count and the copies in the sort benchmark, so the list must hold
// exactly this many entries whenever they run.
constexpr int SERVERS = 5000;

// A negative len means the whole zero-terminated text: "hills" with len -1 is 5 characters, so 45
// wide.
int text_width(UiFont, const char* text, int len) {
    return 9 * (len < 0 ? static_cast<int>(strlen(text)) : len);
}
int text_height(UiFont) {
    return 16;
}

const char* const MAPS[] = {"quarry", "hills", "arena", "canyon", "harbour", "fort"};
const char* const MODES[] = {"ctf", "tc", "babel", "arena"};
const char* const COUNTRIES[] = {"DE", "US", "GB", "FR", "LAN", "ZZ", "JP", "BR"};

// Replaces the global list under its lock. The fixed seed makes each call produce the same rows,
// so figures from different runs compare. Pointers into the previous list dangle afterwards,
// because it is freed first.
void fill_rows() {
    std::mt19937 random(7);
    std::lock_guard<std::mutex> guard(server_list_lock);
    free(server_list);
    server_list = static_cast<ServerEntry*>(calloc(SERVERS, sizeof(ServerEntry)));
    server_count = SERVERS;
    for (int i = 0; i < SERVERS; i++) {
        ServerEntry& e = server_list[i];
        e.players_max = 12 + static_cast<int>(random() % 20);
        // Capacities run from 12 to 31; the + 1 lets the random count reach the capacity, so empty
        // and full servers both occur.
        e.players_current = static_cast<int>(random() % static_cast<unsigned>(e.players_max + 1));
        // Ranges from -1 to 398, so a negative ping is among the sorted values.
        e.ping = static_cast<int>(random() % 400) - 1;
        snprintf(e.name, sizeof e.name, "Server %u of the land", static_cast<unsigned>(random() % 100000));
        snprintf(e.map, sizeof e.map, "%s", MAPS[random() % 6]);
        snprintf(e.game_mode, sizeof e.game_mode, "%s", MODES[random() % 4]);
        snprintf(e.country, sizeof e.country, "%s", COUNTRIES[random() % 8]);
        // Spreads the index over three address bytes, which keeps identifiers unique: row 300
        // becomes 10.0.1.44.
        snprintf(e.identifier, sizeof e.identifier, "ulo://10.%i.%i.%i:32887", i / 65536, (i / 256) % 256,
                 i % 256);
    }
    server_list_sort_default();
}

// The context starts zeroed, and both measuring callbacks are in place before the first frame. The
// caller releases it with free.
UiContext* make_context() {
    auto* ui = static_cast<UiContext*>(calloc(1, sizeof(UiContext)));
    ui_init(ui);
    ui->text_width = text_width;
    ui->text_height = text_height;
    return ui;
}

void run_frames(benchmark::State& state, const char* filter) {
    settings_defaults(settings);
    config_load_text("");
    // Anything written to this path is discarded, so the benchmark leaves no settings behind.
    config_path = "/dev/null";
    fill_rows();
    discovery_pins_clear();
    favourites_load();
    for (int i = 0; i < 20; i++) {
        char id[32];
        // Pins every 37th row by rebuilding the identifier fill_rows gave it: i = 7 gives 259,
        // hence 10.0.1.3. The last is row 703, well inside the list. A change to either format
        // must be made in both.
        snprintf(id, sizeof id, "ulo://10.0.%i.%i:32887", (i * 37) / 256, (i * 37) % 256);
        discovery_pin(id, "");
    }
    browser_init();
    current_screen = &screen_servers;
    // The filter is entered as address text, after browser_init so that the setup cannot overwrite
    // it.
    snprintf(browser_address, sizeof browser_address, "%s", filter);
    UiContext* ui = make_context();
    for (auto _ : state) {
        ui_begin(ui);
        browser_draw(ui, 1.0f, 1.0f);
        ui_end(ui);
        benchmark::DoNotOptimize(ui->command_list.idx);
    }
    free(ui);
}

void BM_BrowserFrame5000(benchmark::State& state) {
    run_frames(state, "");
}
BENCHMARK(BM_BrowserFrame5000)->Unit(benchmark::kMicrosecond);

// A filter that keeps about a sixth of the rows (one map of six).
void BM_BrowserFrame5000Filtered(benchmark::State& state) {
    run_frames(state, "canyon");
}
BENCHMARK(BM_BrowserFrame5000Filtered)->Unit(benchmark::kMicrosecond);

void BM_BrowserSort5000(benchmark::State& state) {
    fill_rows();
    int order = static_cast<int>(state.range(0));
    std::vector<ServerEntry> shuffled(server_list, server_list + SERVERS);
    std::mt19937 random(11);
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    for (auto _ : state) {
        state.PauseTiming();
        // Restores the same shuffled order outside the timing; otherwise every pass after the
        // first would sort rows already in order.
        memcpy(server_list, shuffled.data(), sizeof(ServerEntry) * SERVERS);
        state.ResumeTiming();
        browser_sort(server_list, SERVERS, order);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BrowserSort5000)
    ->Arg(BROWSER_ORDER_DEFAULT)
    ->Arg(BROWSER_ORDER_PLAYERS)
    ->Arg(BROWSER_ORDER_NAME)
    ->Arg(BROWSER_ORDER_MAP)
    ->Arg(BROWSER_ORDER_MODE)
    ->Arg(BROWSER_ORDER_PING)
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
