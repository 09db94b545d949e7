// Block lines as the client places them and as the local server places them:
// for the same ends both must fill the same cells, or a line built on the
// server would leave different blocks on every client's screen.
#include "map/map.h"
#include "server_map.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <vector>

namespace {

using Cells = std::vector<std::vector<int32_t>>;

Cells client_line(const int32_t start[3], const int32_t end[3]) {
    MapCell out[MAP_CUBE_LINE_MAX];
    int n = map_cube_line({start[0], start[1], start[2]}, {end[0], end[1], end[2]}, out);
    Cells cells;
    for (int i = 0; i < n; i++) {
        cells.push_back({out[i].x, out[i].y, out[i].z});
    }
    return cells;
}

Cells server_line(const int32_t start[3], const int32_t end[3]) {
    int32_t out[SERVER_LINE_MAX][3];
    int n = server_cube_line(start, end, out);
    Cells cells;
    for (int i = 0; i < n; i++) {
        cells.push_back({out[i][0], out[i][1], out[i][2]});
    }
    return cells;
}

TEST(BlockLine, ClientAndServerFillTheSameCells) {
    struct Case {
        int32_t start[3], end[3];
    };
    std::vector<Case> cases = {
        {{0, 0, 0}, {3, 1, 0}},
        {{7, 8, 9}, {7, 8, 9}},
        {{10, 20, 30}, {17, 9, 40}},
        {{0, 0, 10}, {200, 0, 10}},      // longer than a line holds
        {{2, 5, 5}, {-4, 5, 5}},         // leaves the map at x = 0
        {{509, 7, 7}, {600, 7, 7}},      // ... at x = 511
        {{5, 5, 61}, {5, 5, 70}},        // ... below the bottom layer
        {{3, 3, 1}, {3, 3, -5}},         // ... above the sky
        {{100, 100, 30}, {140, 70, 20}}, // y and z against the dominant x
        {{20, 20, 20}, {20, 60, 21}},
        {{0, 0, 0}, {511, 511, 63}},
        // Far outside the map, where 32-bit steps and errors would overflow.
        {{INT32_MIN, 0, 0}, {INT32_MAX, 5, 5}},
        {{INT32_MAX, INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MIN, INT32_MIN}},
        {{10, 10, 10}, {INT32_MAX, 11, 10}},
        {{10, 10, 10}, {12, INT32_MIN, 10}},
        {{300, 300, 30}, {300 + (1 << 22), 300 - (1 << 21), 30 + (1 << 20)}},
        {{1 << 30, 5, 5}, {(1 << 30) + 3, 6, 5}},
    };
    // And a spread of short lines inside and around the map (fixed seed).
    srand(7);
    for (int i = 0; i < 300; i++) {
        Case c{};
        for (int a = 0; a < 3; a++) {
            int32_t size = a == 2 ? 64 : 512;
            c.start[a] = rand() % (size + 20) - 10;
            c.end[a] = c.start[a] + rand() % 61 - 30;
        }
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        Cells client = client_line(c.start, c.end), server = server_line(c.start, c.end);
        ASSERT_FALSE(client.empty());
        EXPECT_EQ(client, server) << "(" << c.start[0] << ", " << c.start[1] << ", " << c.start[2] << ") -> ("
                                  << c.end[0] << ", " << c.end[1] << ", " << c.end[2] << ")";
        // Every step moves to a face neighbour.
        for (size_t i = 1; i < client.size(); i++) {
            int64_t step = 0;
            for (int a = 0; a < 3; a++) {
                step += std::llabs(static_cast<int64_t>(client[i][a]) - client[i - 1][a]);
            }
            EXPECT_EQ(step, 1);
        }
    }
}

} // namespace
