// The picture's costs on the main thread (run under an X display):
//   BM_HudOverlay     the overlay of a full game: scoreboard of 32 players, six
//                     chat and six notice lines, the kill feed, the minimap
//                     with 32 markers (target 0.5 ms of main-thread CPU);
//                     first argument: text drawn one string per call (0) or
//                     in batches (1, the game's way); second: the text
//                     outline off (0) or on (1, the default)
//   BM_TextDraw1000   text_draw of 1000 glyphs (target 0.1 ms)
//   BM_TextLayout1000 the same glyphs laid out without GL (the client's share)
//   BM_ScreenshotStall the frame loop's stall for a screenshot of 1280 x 800:
//                     reading the pixels and handing them to the encoder
//                     (target 20 ms; encoding and writing run elsewhere)
// Times are the calling thread's CPU time (CLOCK_THREAD_CPUTIME_ID) for the
// first two and wall time for the stall; the GPU work is finished outside the
// measurement so that it never counts against the next iteration.
#include "app/capture.h"
#include "core/config.h"
#include "gfx/font.h"
#include "gfx/tesselator.h"
#include "gfx/textbatch.h"
#include "gfx/texture.h"
#include "hud_fixture.h"
#include "ui/hud.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

GLFWwindow* window = nullptr;
int width = 0, height = 0;

double thread_seconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void begin_2d() {
    glViewport(0, 0, width, height);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, width, 0, height, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void BM_HudOverlay(benchmark::State& state) {
    text_batching = state.range(0) != 0;
    settings.hud_outline = static_cast<int>(state.range(1));
    game_clock = [] { return 100.0f; };
    hud_fixture_full_game(100.0f, true);
    begin_2d();
    hud_render_2d(nullptr, width / 800.0f, height / 600.0f); // the first frame bakes the fonts
    glFinish();
    int bakes = font_bake_count;
    uint64_t draws = gfx_draw_stats.draw_calls;
    for (auto _ : state) {
        begin_2d();
        double t = thread_seconds();
        hud_render_2d(nullptr, width / 800.0f, height / 600.0f);
        state.SetIterationTime(thread_seconds() - t);
        glFinish();
    }
    state.counters["bakes_after_first_frame"] = font_bake_count - bakes;
    state.counters["draws"] = static_cast<double>(gfx_draw_stats.draw_calls - draws) / state.iterations();
    text_batching = true;
    settings.hud_outline = 1;
}
BENCHMARK(BM_HudOverlay)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0);

void BM_TextDraw1000(benchmark::State& state) {
    std::string text;
    for (int line = 0; line < 20; line++) {
        text += "The quick brown fox digs under the wall, 50 blocks!"; // 50 glyphs
        text += '\n';
    }
    font_type = 0;
    begin_2d();
    text_draw(text.c_str(), 0, static_cast<float>(height), 12);
    glFinish();
    for (auto _ : state) {
        begin_2d();
        double t = thread_seconds();
        text_draw(text.c_str(), 0, static_cast<float>(height), 12);
        state.SetIterationTime(thread_seconds() - t);
        glFinish();
    }
}
BENCHMARK(BM_TextDraw1000)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// The same 1000 glyphs laid out without GL: the client's own share of
// text_draw (the rest is the GL driver's).
void BM_TextLayout1000(benchmark::State& state) {
    std::string text;
    for (int line = 0; line < 20; line++) {
        text += "The quick brown fox digs under the wall, 50 blocks!\n";
    }
    font_type = 0;
    const BakedFont* font = font_find(12);
    static GlyphQuad quads[TEXT_BATCH_GLYPHS];
    for (auto _ : state) {
        const char* p = text.c_str();
        float x = 0, y = 9;
        int n = 0;
        while (*p) {
            n += text_layout(font, &p, 12, &x, &y, quads, TEXT_BATCH_GLYPHS);
        }
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(quads[0]);
    }
}
BENCHMARK(BM_TextLayout1000)->Unit(benchmark::kMicrosecond);

void BM_ScreenshotStall(benchmark::State& state) {
    hud_fixture_full_game(100.0f, true);
    for (auto _ : state) {
        begin_2d();
        hud_render_2d(nullptr, width / 800.0f, height / 600.0f);
        auto t = std::chrono::steady_clock::now();
        screenshot_capture_now(width, height);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count());
        state.PauseTiming();
        capture_wait(10);
        state.ResumeTiming();
    }
    state.counters["width"] = width;
    state.counters["height"] = height;
}
BENCHMARK(BM_ScreenshotStall)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv) {
    // Resources from the run folder; screenshots into a scratch folder.
    if (chdir(QB_RUN_DIR) != 0 || !glfwInit()) {
        fprintf(stderr, "bench_hud: needs the run folder and an X display\n");
        return 1;
    }
    glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
    window = glfwCreateWindow(1280, 800, "bench_hud", nullptr, nullptr);
    if (!window) {
        fprintf(stderr, "bench_hud: no window\n");
        return 1;
    }
    glfwMakeContextCurrent(window);
    glewExperimental = GL_TRUE;
    glewInit();
    glfwGetFramebufferSize(window, &width, &height);
    font_init();
    texture_init();
    std::string scratch =
        std::filesystem::temp_directory_path() / ("qb_bench_hud_" + std::to_string(getpid()));
    std::filesystem::create_directories(scratch + "/screenshots");
    if (chdir(scratch.c_str()) != 0) {
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(scratch);
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
