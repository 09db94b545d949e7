// One toolkit frame of the server-browser shape: a window holding a scrolled
// panel of 500 rows of six buttons each. Only the visible rows may cost
// commands; the frame must stay well under a millisecond on one core.
#include "microui/microui.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

int text_width(UiFont, const char* text, int len) {
    return 8 * (len < 0 ? static_cast<int>(strlen(text)) : len);
}
int text_height(UiFont) {
    return 16;
}

constexpr int ROWS = 500;

struct Row {
    char players[16];
    char name[32];
    char map[16];
    char mode[8];
    char ping[8];
};

void draw_list(UiContext* ctx, const Row* rows) {
    if (!ui_begin_window(ctx, "Main", ui_rect(100, 0, 600, 600),
                         UI_OPT_NOTITLE | UI_OPT_NORESIZE | UI_OPT_NOFRAME)) {
        return;
    }
    int fill[] = {-1};
    ui_layout_row(ctx, 1, fill, -1);
    ui_begin_panel(ctx, "Servers", 0);
    int w = ui_get_current_container(ctx)->body.w;
    int c = ctx->style->size.y + ctx->style->padding * 2;
    int widths[] = {w * 12 / 100,   c, w * 418 / 1000 - c - 2 * ctx->style->spacing, w * 22 / 100,
                    w * 117 / 1000, -1};
    ui_layout_row(ctx, 6, widths, 0);
    for (int i = 0; i < ROWS; i++) {
        const Row& r = rows[i];
        ui_push_id(ctx, r.name, static_cast<int>(strlen(r.name)));
        int clicked = 0;
        clicked |= ui_button(ctx, r.players, 0, UI_OPT_ALIGNCENTER | UI_OPT_NOFRAME);
        clicked |= ui_button(ctx, "", 64 + i % 200, UI_OPT_NOFRAME);
        clicked |= ui_button(ctx, r.name, 0, UI_OPT_NOFRAME);
        clicked |= ui_button(ctx, r.map, 0, UI_OPT_NOFRAME);
        clicked |= ui_button(ctx, r.mode, 0, UI_OPT_ALIGNCENTER | UI_OPT_NOFRAME);
        clicked |= ui_button(ctx, r.ping, 0, UI_OPT_ALIGNCENTER | UI_OPT_NOFRAME);
        ui_pop_id(ctx);
        benchmark::DoNotOptimize(clicked);
    }
    ui_end_panel(ctx);
    ui_end_window(ctx);
}

void BM_ScrolledListFrame(benchmark::State& state) {
    auto ctx = std::make_unique<UiContext>();
    ui_init(ctx.get());
    ctx->text_width = text_width;
    ctx->text_height = text_height;
    static Row rows[ROWS];
    for (int i = 0; i < ROWS; i++) {
        snprintf(rows[i].players, sizeof rows[i].players, "%d/32", i % 33);
        snprintf(rows[i].name, sizeof rows[i].name, "Server number %d", i);
        snprintf(rows[i].map, sizeof rows[i].map, "map%d", i % 17);
        snprintf(rows[i].mode, sizeof rows[i].mode, "%s", i % 2 ? "ctf" : "tc");
        snprintf(rows[i].ping, sizeof rows[i].ping, "%dms", 20 + i % 180);
    }
    // Settle the layout, then scroll into the middle of the list with the
    // mouse over it (hover tests run on every visible control).
    ui_input_mousemove(ctx.get(), 400, 300);
    for (int i = 0; i < 3; i++) {
        ui_begin(ctx.get());
        draw_list(ctx.get(), rows);
        ui_end(ctx.get());
    }
    ui_input_scroll(ctx.get(), 0, 5000);
    int commands = 0;
    for (auto _ : state) {
        ui_begin(ctx.get());
        draw_list(ctx.get(), rows);
        ui_end(ctx.get());
        commands = ctx->command_list.idx;
    }
    state.counters["buffer_bytes"] = commands;
}
BENCHMARK(BM_ScrolledListFrame)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
