// A real window with a GL context for the drawing tests (Xvfb and Mesa in CI),
// its 2D overlay projection (origin bottom left, window pixels) and pixel reads.
#pragma once

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

struct GlWindow {
    GLFWwindow* window = nullptr;
    int width = 0, height = 0;

    bool open(int w, int h) {
        if (!glfwInit()) {
            return false;
        }
        glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
        window = glfwCreateWindow(w, h, "gl test", nullptr, nullptr);
        if (!window) {
            return false;
        }
        glfwMakeContextCurrent(window);
        glewExperimental = GL_TRUE;
        if (glewInit() != GLEW_OK) {
            return false;
        }
        glfwGetFramebufferSize(window, &width, &height);
        return true;
    }
    void close() {
        if (window) {
            glfwDestroyWindow(window);
            window = nullptr;
        }
        glfwTerminate();
    }
    void begin_2d() const {
        glViewport(0, 0, width, height);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, width, 0, height, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    // RGBA, bottom row first (GL order).
    std::vector<uint8_t> read() const {
        std::vector<uint8_t> p(static_cast<size_t>(width) * height * 4);
        glFinish();
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
        return p;
    }
};

// Pixel at (x, y) in overlay coordinates (y up) of a read() image.
inline const uint8_t* gl_pixel(const std::vector<uint8_t>& p, int width, int x, int y) {
    return p.data() + 4 * (static_cast<size_t>(y) * width + x);
}

// A background for 2D pictures: a gradient across the corners (bottom left,
// bottom right, top right, top left, in the 2D overlay's units) and `bars`
// horizontal bars of one colour, the first at `first`, one every `step`,
// `height` high. The current colour is white afterwards.
struct GradientBars {
    uint8_t corners[4][3];
    uint8_t bar[3];
    int bars;
    float first, step, height;
};
inline void gl_draw_gradient_bars(float width, float height, const GradientBars& g) {
    const float x[4] = {0, width, width, 0}, y[4] = {0, 0, height, height};
    glBegin(GL_QUADS);
    for (int k = 0; k < 4; k++) {
        glColor3ub(g.corners[k][0], g.corners[k][1], g.corners[k][2]);
        glVertex2f(x[k], y[k]);
    }
    glColor3ub(g.bar[0], g.bar[1], g.bar[2]);
    for (int b = 0; b < g.bars; b++) {
        float y0 = g.first + g.step * static_cast<float>(b);
        glVertex2f(0, y0);
        glVertex2f(width, y0);
        glVertex2f(width, y0 + g.height);
        glVertex2f(0, y0 + g.height);
    }
    glEnd();
    glColor3ub(255, 255, 255);
}
