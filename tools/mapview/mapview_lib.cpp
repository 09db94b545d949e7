/*
 * Drives the game's world renderer in a window of its own and turns the result into pixels or a
 * PNG. Opening sets up the GL context and the renderer; a load then parses a file, hands the map
 * to the world and waits until the chunk meshes are back. Rendering leaves the frame in the back
 * buffer, where the pixel read picks it up, so a read must follow a render. The window, its pixel
 * size and the pool flag are shared static state, so there is one view at a time.
 */
#include "mapview.h"

#include "core/config.h"
#include "gfx/matrix.h"
#include "gfx/tesselator.h"
#include "gfx/texture.h"
#include "map/map.h"
#include "render/camera.h"
#include "render/chunk.h"
#include "render/world.h"
#include "shared/file.h"
#include "shared/log.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <cstdlib>
#include <lodepng.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

static GLFWwindow* window = nullptr;
static int window_width = 0, window_height = 0;
// Stays true after mapview_close, so that reopening does not start the chunk pool twice.
static bool pool_started = false;

bool mapview_open(int width, int height) {
    if (!glfwInit()) {
        log_error("mapview: the window system did not start");
        return false;
    }
    // The framebuffer size is read once below, so the window must not change size later.
    glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
    window = glfwCreateWindow(width, height, "Quarrybound map view", nullptr, nullptr);
    if (!window) {
        log_error("mapview: could not open a %d x %d window", width, height);
        glfwTerminate();
        return false;
    }
    // GLEW looks up entry points in the current context, so this must precede glewInit, and all GL
    // calls must follow both.
    glfwMakeContextCurrent(window);
    glewExperimental = GL_TRUE;
    if (glewInit() != GLEW_OK) {
        log_error("mapview: could not load the GL entry points");
        return false;
    }
    // Can differ from the requested size on scaled displays; viewport, aspect ratio and read-back
    // need real pixels.
    glfwGetFramebufferSize(window, &window_width, &window_height);
    // The global GL state the world pass expects.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glClearDepth(1.0);
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    glShadeModel(GL_SMOOTH);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    gpumesh_init();
    texture_init_world();
    world_init();
    if (!pool_started) {
        chunk_init();
        pool_started = true;
    }
    return true;
}

void mapview_close() {
    // Deleting GL objects needs their context, which goes away with the window.
    mapview_reset_meshes();
    if (window) {
        glfwDestroyWindow(window);
        window = nullptr;
    }
    glfwTerminate();
}

// Every chunk's record is reset, but a GL delete is issued only where an object exists.
void mapview_reset_meshes() {
    for (RenderChunk& chunk : chunk_table) {
        if (chunk.has_gl_object) {
            gpumesh_delete(&chunk.mesh);
        }
        chunk.mesh = GpuMesh{};
        chunk.has_gl_object = 0;
        chunk.top_height = 1;
    }
}

// The time includes adopting the map and waiting for the workers. If the wait runs out, the
// shortfall is logged and the elapsed time is still returned; -1 means only that the map was
// refused.
double mapview_load_map(VxlMap* map) {
    auto start = std::chrono::steady_clock::now();
    if (!map_adopt(map)) {
        return -1;
    }
    chunk_drain_updates();
    // Take the results as the main loop would, a batch at a time, until all
    // of the map load's jobs are back (bounded in time).
    int seen = 0;
    auto deadline = start + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        seen += chunk_collect_results();
        if (seen >= CHUNK_QUEUE_ALL_JOBS) {
            break;
        }
        // A short sleep leaves the processor to the mesh workers instead of spinning.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (seen < CHUNK_QUEUE_ALL_JOBS) {
        log_error("mapview: only %d of %d chunk meshes arrived", seen, CHUNK_QUEUE_ALL_JOBS);
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

MapviewLoad mapview_load_file(const char* path) {
    // A map file is a few MiB; far more is no map.
    size_t size = 0;
    char* bytes = file_try_load(path, &size, 64u << 20);
    if (bytes == nullptr) {
        log_error("mapview: cannot open '%s'", path);
        return MAPVIEW_UNREADABLE;
    }
    VxlMap map{};
    // A false result does not stop the load: the partial map is still meshed, and ok only picks
    // the warning and the return value.
    bool ok = vxl_create(&map, 512, 512, 64, reinterpret_cast<const uint8_t*>(bytes), size);
    free(bytes);
    if (!ok) {
        log_warn("mapview: '%s' is short or malformed; showing what could be read", path);
    }
    double ms = mapview_load_map(&map);
    log_info("mapview: '%s' (%zu bytes) meshed in %.1f ms", path, size, ms);
    return ok ? MAPVIEW_LOADED : MAPVIEW_PARTIAL;
}

void mapview_render() {
    glViewport(0, 0, window_width, window_height);
    glClearColor(fog_color[0], fog_color[1], fog_color[2], fog_color[3]);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    // The setting is in degrees, so 90 becomes about 1.571; zero or less falls back to 70 degrees,
    // already in radians.
    float fov =
        settings.camera_fov > 0 ? settings.camera_fov * static_cast<float>(M_PI) / 180.0f : 1.2217305f;
    world_begin_3d(fov, static_cast<float>(window_width) / static_cast<float>(window_height));
    // glGetError hands back one recorded error per call, so it is asked until none is left.
    auto check = [](const char* where) {
        for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError()) {
            log_error("GL error 0x%x after %s", e, where);
        }
    };
    // Also clears errors from earlier calls, so the next check reports only the world pass.
    check("set-up");
    world_pass(static_cast<float>(glfwGetTime()));
    check("world pass");
    // Waits until the frame is drawn. The buffers are not swapped, so the image stays in the back
    // buffer.
    glFinish();
}

MapviewImage mapview_read_pixels() {
    MapviewImage image;
    image.width = window_width;
    image.height = window_height;
    image.rgba.resize(static_cast<size_t>(window_width) * window_height * 4);
    std::vector<uint8_t> bottom_up(image.rgba.size());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, window_width, window_height, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
    size_t row = static_cast<size_t>(window_width) * 4;
    for (int y = 0; y < window_height; y++) {
        // GL delivers the bottom row first, the image wants the top one: at height 768, row 0 is
        // copied from row 767.
        std::copy_n(bottom_up.data() + row * (window_height - 1 - y), row, image.rgba.data() + row * y);
    }
    return image;
}

bool mapview_save_png(const MapviewImage& image, const char* path) {
    // lodepng returns 0 on success and expects four bytes per pixel, the layout
    // mapview_read_pixels produces.
    unsigned error = lodepng_encode32_file(path, image.rgba.data(), static_cast<unsigned>(image.width),
                                           static_cast<unsigned>(image.height));
    if (error) {
        log_error("mapview: could not write '%s': %s", path, lodepng_error_text(error));
        return false;
    }
    return true;
}
