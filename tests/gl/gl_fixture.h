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
