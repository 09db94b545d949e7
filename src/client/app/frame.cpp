// The frame passes, the main loop and the frame-rate cap.
#include "app/frame.h"

#include "app/gamepad.h"
#include "app/window.h"
#include "core/config.h"
#include "core/loop.h"
#include "core/modules.h"
#include "core/tick.h"
#include "discovery/discovery.h"
#include "game/gamestate.h"
#include "game/viewmodel.h"
#include "net/maptransfer.h"
#include "net/network.h"
#include "render/camera.h"
#include "render/chunk.h"
#include "render/world.h"
#include "ui/screen.h"
#include "ui/uipass.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <cerrno>
#include <ctime>

namespace {

void frame_world_pass() {
    glEnable(GL_DEPTH_TEST);
    // Depth testing is switched on again for each world pass because the 2D pass leaves it off.
    glDepthRange(0.0, 1.0);
    chunk_collect_results();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    world_begin_3d(camera_projection_fov(), static_cast<float>(settings.xres) / settings.yres);
    if (!map_transfer_active) {
        // The screen's flag of the last 2D pass says whether this pass draws
        // the first-person model.
        view_model_enabled = current_screen->shows_view_model;
        world_pass(time_now());
    }
}

void screen_pass_2d() {
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_MULTISAMPLE);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, settings.xres, 0, settings.yres, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Layout scale against an 800 x 600 screen: a 1600 x 900 window gives 2.0 across and 1.5 up.
    // The projection itself stays at one unit per pixel with the origin at the bottom left.
    float scale_x = settings.xres / 800.0f;
    float scale_y = settings.yres / 600.0f;
    if (current_screen->draw_2d) {
        if (current_screen->ui) {
            ui_pass_render(current_screen, scale_x, scale_y);
        } else {
            current_screen->draw_2d(nullptr, scale_x, scale_y);
        }
    }
    // Drawn after the screen, with depth testing off, so module output lands on top of it.
    modules_draw_2d(scale_x, scale_y);
    modules_services();
    if (settings.multisamples > 0) {
        glEnable(GL_MULTISAMPLE);
    }
}

} // namespace

void frame_render() {
    // Black while a map downloads, otherwise the fog colour.
    if (map_transfer_active) {
        glClearColor(0, 0, 0, 1);
    } else {
        glClearColor(fog_color[0], fog_color[1], fog_color[2], fog_color[3]);
    }
    if (current_screen->shows_world) {
        frame_world_pass();
    } else {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    if (current_screen->draw_3d) {
        current_screen->draw_3d();
    }
    screen_pass_2d();
}

// Values above 1 are frames per second: 60 gives a budget of 16.67 ms, so a frame that took 10 ms
// sleeps about 6.67 ms. At 1 or below it returns at once.
void frame_cap() {
    if (settings.vsync <= 1) {
        return;
    }
    double budget = 1.0 / settings.vsync;
    double t = time_now();
    if (budget > t - frame_timing.frame_start) {
        // The clock is read again, so the wait can have shrunk to zero or less since the test
        // above; a negative time must not reach nanosleep.
        double wait = budget - (time_now() - frame_timing.frame_start);
        if (wait > 0) {
            struct timespec ts;
            ts.tv_sec = static_cast<time_t>(wait);
            ts.tv_nsec = static_cast<long>((wait - static_cast<double>(ts.tv_sec)) * 1e9);
            // An interrupted nanosleep stores the time left in ts, so the retry sleeps only the
            // remainder instead of starting over.
            while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
            }
        }
    }
}

void frame_loop(const volatile sig_atomic_t* quit) {
    while (!window_should_close() && !*quit) {
        // Start-to-start time of the last frame, including its swap and cap sleep. The new
        // frame_start is also what frame_cap measures from, so it has to be set before the frame's
        // work.
        float dt = static_cast<float>(time_now() - frame_timing.frame_start);
        frame_timing.frame_start = time_now();
        // Without the world on screen nothing is simulated: both
        // accumulators stand still.
        if (current_screen->shows_world) {
            tick_run(frame_timing, dt);
        }
        frame_render();
        // May switch to the server browser when the server disconnects.
        network_update();
        discovery_poll();
        glfwSwapBuffers(window_holder.handle);
        glfwPollEvents();
        gamepad_poll();
        frame_cap();
        // Truncated, not rounded: a dt of 0.016 s shows 62. The test avoids dividing by zero when
        // two starts read the same time.
        frame_timing.frames_per_second = dt > 0 ? static_cast<int>(1.0f / dt) : 0;
    }
}
