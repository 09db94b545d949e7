// The world pass in a real window (Xvfb, Mesa): chunk meshes uploaded as display
// lists and as vertex buffers, the reference map rendered from the overview
// camera, and the upload rules of results and buffers.
#include "core/config.h"
#include "core/modules.h"
#include "gfx/matrix.h"
#include "gfx/texture.h"
#include "map/debris.h"
#include "map/map.h"
#include "mapview.h"
#include "render/camera.h"
#include "render/chunk.h"
#include "render/debrismesh.h"
#include "render/world.h"
#include "terrain_fixture.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <glm/ext/matrix_projection.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr int W = 800, H = 600;

class WorldGl : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        settings_defaults(settings);
        opened = mapview_open(W, H);
    }
    static void TearDownTestSuite() {
        if (opened) {
            mapview_close();
        }
    }
    void SetUp() override { ASSERT_TRUE(opened) << "no GL window (is DISPLAY set?)"; }
    static bool opened;
};
bool WorldGl::opened = false;

const uint8_t* pixel(const MapviewImage& image, int x, int y) {
    return image.rgba.data() + 4 * (static_cast<size_t>(y) * image.width + x);
}

bool is_fog(const uint8_t* p) {
    const int fog[3] = {static_cast<int>(fog_color[0] * 255), static_cast<int>(fog_color[1] * 255),
                        static_cast<int>(fog_color[2] * 255)};
    for (int i = 0; i < 3; i++) {
        if (std::abs(p[i] - fog[i]) > 3) {
            return false;
        }
    }
    return true;
}

// Window pixel (top row first) where a world point appears.
glm::ivec2 screen_of(glm::vec3 world) {
    glm::vec3 w = glm::project(world, matrix_view * matrix_model, matrix_projection, glm::vec4(0, 0, W, H));
    return {static_cast<int>(w.x), H - 1 - static_cast<int>(w.y)};
}

std::string shot_path(const char* name) {
    std::string dir = std::string(QB_BINARY_DIR) + "/screenshots";
    mkdir(dir.c_str(), 0755);
    return dir + "/" + name;
}

TEST_F(WorldGl, ReferenceMapFromTheOverviewInBothUploadModes) {
    settings.smooth_fog = 0;
    settings.ambient_occlusion = 1;
    settings.greedy_meshing = 0;
    MapviewImage images[2];
    for (int mode = 0; mode < 2; mode++) {
        bool buffers = mode == 1;
        gpumesh_set_use_buffers(buffers);
        mapview_reset_meshes();
        VxlMap map{};
        ASSERT_TRUE(fixture_reference_map(&map)) << "the reference map is built by the qb_assets target";
        mapview_load_map(&map);
        int with_mesh = 0;
        for (const RenderChunk& chunk : chunk_table) {
            with_mesh += chunk.has_gl_object;
            EXPECT_EQ(buffers ? chunk.mesh.buffer != 0 : chunk.mesh.list != 0, chunk.has_gl_object != 0);
        }
        EXPECT_EQ(with_mesh, CHUNK_COUNT);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

        // The overview camera's straight-down view, placed high over the map's
        // corner so that one frame holds the map, the copies past its edges and
        // the fog beyond the view distance.
        camera_init();
        camera.mode = CAMERA_OVERVIEW;
        camera.pos = glm::vec3(8.0f, 170.0f, 8.0f);
        mapview_render();
        images[mode] = mapview_read_pixels();
        ASSERT_TRUE(mapview_save_png(
            images[mode],
            shot_path(buffers ? "world_overview_buffers.png" : "world_overview_lists.png").c_str()));
        const MapviewImage& image = images[mode];

        // Terrain colours in the middle of the view (the map near its corner).
        glm::ivec2 inside = screen_of(glm::vec3(40, 30, 40));
        EXPECT_FALSE(is_fog(pixel(image, inside.x, inside.y)));
        // The copies of the far side past the map's edge: world (-40, ., -40)
        // is chunk (29, 29) drawn shifted by -512 on both axes.
        glm::ivec2 past_edge = screen_of(glm::vec3(-40, 30, -40));
        ASSERT_GE(past_edge.x, 0);
        ASSERT_GE(past_edge.y, 0);
        EXPECT_FALSE(is_fog(pixel(image, past_edge.x, past_edge.y)));
        // Beyond the view distance everything is fog colour: the frame's corners
        // are more than 128 blocks from the camera horizontally.
        for (auto corner :
             {glm::ivec2(0, 0), glm::ivec2(W - 1, 0), glm::ivec2(0, H - 1), glm::ivec2(W - 1, H - 1)}) {
            EXPECT_TRUE(is_fog(pixel(image, corner.x, corner.y))) << corner.x << "," << corner.y;
        }
        // Many different terrain colours, not a flat fill.
        std::set<uint32_t> colours;
        for (int y = 200; y < 400; y += 4) {
            for (int x = 300; x < 500; x += 4) {
                uint32_t c;
                memcpy(&c, pixel(image, x, y), 4);
                colours.insert(c);
            }
        }
        EXPECT_GT(colours.size(), 50u);
    }
    // Both upload modes draw the same picture. Mesa rasterises the edges of the
    // two paths a pixel apart here and there, so compare 20 x 20 tiles' means.
    int differing_tiles = 0;
    for (int ty = 0; ty < H; ty += 20) {
        for (int tx = 0; tx < W; tx += 20) {
            long sum[2][3] = {};
            for (int y = ty; y < ty + 20; y++) {
                for (int x = tx; x < tx + 20; x++) {
                    for (int m = 0; m < 2; m++) {
                        for (int k = 0; k < 3; k++) {
                            sum[m][k] += pixel(images[m], x, y)[k];
                        }
                    }
                }
            }
            for (int k = 0; k < 3; k++) {
                if (std::abs(sum[0][k] - sum[1][k]) > 10 * 400) {
                    differing_tiles++;
                    break;
                }
            }
        }
    }
    EXPECT_EQ(differing_tiles, 0) << "display lists and vertex buffers disagree";

    // Every chunk's top view reached the minimap.
    std::vector<uint8_t> minimap(512 * 512 * 4);
    glBindTexture(GL_TEXTURE_2D, minimap_texture.name);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, minimap.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    size_t opaque = 0;
    for (size_t i = 3; i < minimap.size(); i += 4) {
        opaque += minimap[i] == 255;
    }
    EXPECT_EQ(opaque, 512u * 512u);
}

TEST_F(WorldGl, SpectatorViewShowsTheHorizonInFog) {
    settings.smooth_fog = 1;
    gpumesh_set_use_buffers(true);
    mapview_reset_meshes();
    VxlMap map{};
    ASSERT_NE(fixture_map(&map), nullptr);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "reset";
    mapview_load_map(&map);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "load";
    camera_init();
    mapview_render();
    MapviewImage image = mapview_read_pixels();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "read";
    ASSERT_TRUE(mapview_save_png(image, shot_path("world_spectator_smooth_fog.png").c_str()));
    // The projection is 70 degrees high with its far plane at 192.
    float p[16];
    glGetFloatv(GL_PROJECTION_MATRIX, p);
    EXPECT_NEAR(2.0f * std::atan(1.0f / p[5]) * 180.0f / static_cast<float>(M_PI), 70.0f, 0.01f);
    EXPECT_NEAR(p[14] / (p[10] + 1.0f), 192.0f, 0.5f);
    EXPECT_TRUE(is_fog(pixel(image, W / 2, 2))) << "the sky is the fog colour";
    EXPECT_FALSE(is_fog(pixel(image, W / 2, H - 3))) << "the ground below the camera";
    settings.smooth_fog = 0;
}

TEST_F(WorldGl, NewestResultPerChunkWinsAndBuffersOnlyGrow) {
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "left by an earlier frame";
    gpumesh_set_use_buffers(true);
    mapview_reset_meshes();
    RenderChunk* chunk = &chunk_table[3 * 32 + 5]; // (cx, cz) = (5, 3)
    auto result_with = [&](uint32_t quads, uint32_t top) {
        ChunkResult r{};
        r.chunk = chunk;
        r.top_height = top;
        tesselator_create(&r.tesselator, false);
        for (uint32_t q = 0; q < quads; q++) {
            const int16_t v[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
            tesselator_add_quad(&r.tesselator, v);
        }
        // Its top view in a colour of its own: red = top height.
        r.image = static_cast<uint8_t*>(calloc(1, 1024));
        for (int i = 0; i < 256; i++) {
            r.image[4 * i] = static_cast<uint8_t>(top);
            r.image[4 * i + 3] = 255;
        }
        return r;
    };
    queue_push(chunk_result_queue, result_with(3, 10));
    queue_push(chunk_result_queue, result_with(25, 20)); // newest: 100 vertices
    chunk_collect_results();
    ASSERT_TRUE(chunk->has_gl_object);
    EXPECT_EQ(chunk->mesh.vertex_count, 100u);
    EXPECT_EQ(chunk->top_height, 20u);
    EXPECT_EQ(queue_count(chunk_result_queue), 0);
    // The newest top view went to the minimap at (16 cx, 16 cz).
    std::vector<uint8_t> minimap(512 * 512 * 4);
    glBindTexture(GL_TEXTURE_2D, minimap_texture.name);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, minimap.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    auto texel = [&](int x, int row) { return minimap.data() + 4 * (row * 512 + x); };
    for (int row = 48; row < 64; row++) {
        for (int x = 80; x < 96; x++) {
            ASSERT_EQ(texel(x, row)[0], 20) << x << "," << row;
        }
    }
    EXPECT_NE(texel(79, 48)[0], 20);
    EXPECT_NE(texel(80, 64)[0], 20);
    GLint size = 0;
    glBindBuffer(GL_ARRAY_BUFFER, chunk->mesh.buffer);
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    EXPECT_EQ(size, 100 * (6 + 4));
    // A smaller rebuild reuses the storage.
    queue_push(chunk_result_queue, result_with(12, 5));
    chunk_collect_results();
    glBindBuffer(GL_ARRAY_BUFFER, chunk->mesh.buffer);
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    EXPECT_EQ(chunk->mesh.vertex_count, 48u);
    EXPECT_EQ(chunk->mesh.max_vertex_count, 100u);
    EXPECT_EQ(size, 100 * (6 + 4));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(WorldGl, EmptyDisplayListDrawsNothingAndUnmeshedChunksAreSkipped) {
    gpumesh_set_use_buffers(false);
    mapview_reset_meshes();
    GpuMesh mesh{};
    mesh.has_colours = 1;
    gpumesh_create(&mesh);
    ASSERT_NE(mesh.list, 0u);
    gpumesh_upload(&mesh, 0, GPUMESH_QUADS_INT16, nullptr, nullptr, nullptr);
    EXPECT_TRUE(glIsList(mesh.list));
    // No chunk has a mesh: the frame is all clear colour even though the
    // camera looks at the map.
    camera_init();
    camera.mode = CAMERA_OVERVIEW;
    camera_update_overview();
    mapview_render();
    glCallList(mesh.list);
    MapviewImage image = mapview_read_pixels();
    size_t fog = 0;
    for (int y = 0; y < H; y += 10) {
        for (int x = 0; x < W; x += 10) {
            fog += is_fog(pixel(image, x, y));
        }
    }
    EXPECT_EQ(fog, static_cast<size_t>((W / 10) * (H / 10)));
    gpumesh_delete(&mesh);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The highest solid cell of a game column, or -1.
int top_of(int x, int z) {
    for (int y = 63; y >= 0; y--) {
        if (map_is_solid(x, y, z)) {
            return y;
        }
    }
    return -1;
}

int brightness(const uint8_t* p) {
    return p[0] + p[1] + p[2];
}

// A damaged block darkens under its overlay, in both depth styles: the equal
// depth test over block-by-block meshes and the polygon offset over greedy ones.
TEST_F(WorldGl, DamageOverlayDarkensTheDamagedBlock) {
    gpumesh_set_use_buffers(true);
    settings.smooth_fog = 0;
    for (int greedy = 0; greedy < 2; greedy++) {
        settings.greedy_meshing = greedy;
        mapview_reset_meshes();
        VxlMap map{};
        ASSERT_TRUE(fixture_reference_map(&map));
        mapview_load_map(&map);
        camera_init();
        camera.mode = CAMERA_OVERVIEW;
        camera.pos = glm::vec3(100.5f, 90.0f, 100.5f);
        int y = top_of(100, 100);
        ASSERT_GE(y, 0);
        mapview_render();
        glm::ivec2 at = screen_of(glm::vec3(100.5f, static_cast<float>(y) + 1.0f, 100.5f));
        int before = brightness(pixel(mapview_read_pixels(), at.x, at.y));
        hashmap_put(block_damage, block_damage_key(100, y, 100),
                    BlockDamage{100, static_cast<float>(glfwGetTime()), -3.4e38f});
        mapview_render();
        MapviewImage image = mapview_read_pixels();
        int after = brightness(pixel(image, at.x, at.y));
        if (greedy == 0) {
            ASSERT_TRUE(mapview_save_png(image, shot_path("world_damage_overlay.png").c_str()));
        }
        // Black at alpha 191 leaves a quarter of the colour.
        EXPECT_LT(after, before / 2) << "greedy " << greedy << ": " << before << " -> " << after;
        EXPECT_GT(after, 0);
        // A neighbouring block keeps its colour.
        glm::ivec2 next = screen_of(glm::vec3(103.5f, static_cast<float>(top_of(103, 100)) + 1.0f, 100.5f));
        EXPECT_GT(brightness(pixel(image, next.x, next.y)), after);
        hashmap_remove_if(block_damage, nullptr, [](const uint32_t*, BlockDamage*, void*) { return true; });
    }
    settings.greedy_meshing = 0;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A falling piece is uploaded on its first draw and drawn translucent.
TEST_F(WorldGl, DebrisIsUploadedOnceAndDrawnTranslucent) {
    for (int buffers = 0; buffers < 2; buffers++) {
        gpumesh_set_use_buffers(buffers != 0);
        mapview_reset_meshes(); // no terrain: only the piece against the sky
        debris_init();
        DebrisGroup group{};
        ASSERT_TRUE(hashmap_create(group.blocks, 16));
        group.blocks.hash = hash_int;
        group.blocks.compare = compare_int;
        for (int x = 0; x < 4; x++) {
            for (int z = 0; z < 4; z++) {
                hashmap_put(group.blocks, support_key(250 + x, 40, 250 + z), 0x0000FFu); // red
            }
        }
        group.block_count = 16;
        group.origin[0] = 252.0f;
        group.origin[1] = 40.5f;
        group.origin[2] = 252.0f;
        memcpy(group.position, group.origin, sizeof group.position);
        debris_build_mesh(&group);
        ASSERT_NE(group.mesh, nullptr) << "the renderer's mesh hooks are installed";
        const uint32_t quads = group.mesh->quads.quad_count;
        ASSERT_GT(quads, 0u);
        list_add(debris_list, group);
        camera_init();
        camera.mode = CAMERA_OVERVIEW;
        camera.pos = glm::vec3(252.0f, 60.0f, 252.0f);
        mapview_render();
        DebrisGroup& drawn = debris_list.items[0];
        EXPECT_TRUE(drawn.mesh->uploaded);
        EXPECT_EQ(drawn.mesh->quads.vertices, nullptr) << "the tesselator arrays are freed after the upload";
        EXPECT_EQ(drawn.mesh->gpu.vertex_count, quads * 4);
        MapviewImage image = mapview_read_pixels();
        const uint8_t* centre = pixel(image, W / 2, H / 2);
        // Red at alpha 0xCC over the sky colour.
        EXPECT_GT(centre[0], 180) << static_cast<int>(centre[0]);
        EXPECT_LT(centre[1], 100);
        EXPECT_GT(centre[2], 20) << "the sky shows through";
        EXPECT_TRUE(is_fog(pixel(image, 5, 5)));
        mapview_render(); // drawn again from the uploaded mesh
        EXPECT_EQ(brightness(pixel(mapview_read_pixels(), W / 2, H / 2)), brightness(centre));
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        debris_init(); // frees the piece and its GPU mesh
    }
}

// What the modules draw in the world pass: an opaque green floor square at
// y 30 under the overview camera (a stand-in for the players and effects).
const Module green_floor = {.name = "green floor", .draw_3d = [] {
                                matrix_model = glm::mat4(1.0f);
                                matrix_upload();
                                glDisable(GL_TEXTURE_2D);
                                glDisable(GL_LIGHTING);
                                glDisable(GL_CULL_FACE);
                                glColor3ub(0, 255, 0);
                                glBegin(GL_QUADS);
                                glVertex3f(240.0f, 30.0f, 240.0f);
                                glVertex3f(264.0f, 30.0f, 240.0f);
                                glVertex3f(264.0f, 30.0f, 264.0f);
                                glVertex3f(240.0f, 30.0f, 264.0f);
                                glEnd();
                                glColor3ub(255, 255, 255);
                            }};

// A translucent red piece at y 40, between the camera and the green square.
void add_red_piece() {
    debris_init();
    DebrisGroup group{};
    ASSERT_TRUE(hashmap_create(group.blocks, 16));
    group.blocks.hash = hash_int;
    group.blocks.compare = compare_int;
    for (int x = 0; x < 4; x++) {
        for (int z = 0; z < 4; z++) {
            hashmap_put(group.blocks, support_key(250 + x, 40, 250 + z), 0x0000FFu);
        }
    }
    group.block_count = 16;
    group.origin[0] = 252.0f;
    group.origin[1] = 40.5f;
    group.origin[2] = 252.0f;
    memcpy(group.position, group.origin, sizeof group.position);
    debris_build_mesh(&group);
    ASSERT_NE(group.mesh, nullptr);
    list_add(debris_list, group);
}

// Falling pieces come after everything the modules draw, so that what lies
// behind a translucent piece shows through it; and a camera inside a solid
// block sees nothing of the world but the clear colour.
TEST_F(WorldGl, DebrisIsDrawnOverTheModelsAndACameraInsideABlockSeesOnlyFog) {
    settings.smooth_fog = 0;
    const float saved_fog[4] = {fog_color[0], fog_color[1], fog_color[2], fog_color[3]};
    fog_color[0] = 0.0f, fog_color[1] = 0.0f, fog_color[2] = 1.0f; // blue: the sky shows as blue
    mapview_reset_meshes();
    VxlMap map{};
    ASSERT_TRUE(vxl_create(&map, 512, 512, 64, nullptr, 0));
    vxl_set(&map, 100, 100, map_store_z(50), map_color_to_store(0x00808080));
    mapview_load_map(&map);
    add_red_piece();
    camera_init();
    camera.mode = CAMERA_OVERVIEW;
    camera.pos = glm::vec3(252.0f, 60.0f, 252.0f);
    modules_clear();
    mapview_render();
    MapviewImage alone = mapview_read_pixels();
    static const Module* const floor_draws[] = {&green_floor};
    ModuleTable floor = {};
    floor.draws_3d = floor_draws;
    modules_use(floor);
    mapview_render();
    MapviewImage image = mapview_read_pixels();
    // The square is drawn beside the piece, and seen through it: the piece
    // over the square is not the piece over the sky.
    const uint8_t* side = pixel(image, W / 2 + 100, H / 2);
    EXPECT_FALSE(is_fog(side)) << "the square";
    const uint8_t* before = pixel(alone, W / 2, H / 2);
    const uint8_t* centre = pixel(image, W / 2, H / 2);
    EXPECT_GT(centre[0], 180) << "the red piece in front";
    int difference = 0;
    for (int c = 0; c < 3; c++) {
        difference = std::max(difference, std::abs(centre[c] - before[c]));
    }
    EXPECT_GT(difference, 20) << "what lies behind the piece shows through it";

    // Inside the solid block at (100, 50, 100), looking at the square and the piece.
    camera.pos = glm::vec3(100.5f, 50.5f, 100.5f);
    camera.mode = CAMERA_SPECTATOR;
    EXPECT_TRUE(world_camera_in_block());
    mapview_render();
    image = mapview_read_pixels();
    for (int y = 0; y < H; y += 37) {
        for (int x = 0; x < W; x += 41) {
            ASSERT_TRUE(is_fog(pixel(image, x, y))) << "at " << x << ", " << y;
        }
    }
    camera.pos = glm::vec3(100.5f, 51.5f, 100.5f); // just above it
    EXPECT_FALSE(world_camera_in_block());
    modules_clear();
    debris_init();
    memcpy(fog_color, saved_fog, sizeof saved_fog);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(WorldGl, UploadModeFollowsTheVersionAndTheSetting) {
    settings.force_displaylist = 0;
    gpumesh_init();
    EXPECT_TRUE(gpumesh_use_buffers()) << reinterpret_cast<const char*>(glGetString(GL_VERSION));
    settings.force_displaylist = 1;
    gpumesh_init();
    EXPECT_FALSE(gpumesh_use_buffers());
    settings.force_displaylist = 0;
}

} // namespace
