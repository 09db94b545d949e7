/*
 * Draws one frame of the 3D world with fixed-function OpenGL. world_begin_3d loads the matrices
 * and the frustum planes and has to run before world_pass, because the fog set-up and the chunk
 * selection build on them. Chunks are drawn first, then the damage overlay against the depth they
 * left, then the modules' objects, and the translucent debris last. The map wraps, so one chunk
 * can appear at several shifted places. Fog is either a lighting trick or a second texture unit;
 * fog_end reads the same setting again to undo what fog_begin set up.
 */
#include "render/world.h"

#include "core/config.h"
#include "core/modules.h"
#include "gfx/matrix.h"
#include "gfx/texture.h"
#include "map/map.h"
#include "map/shade.h"
#include "render/camera.h"
#include "render/debrismesh.h"
#include "shared/log.h"

#include <GL/glew.h>
#include <glm/ext/matrix_transform.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>

float fog_color[4] = {0.5f, 0.9098f, 1.0f, 1.0f};
HashMap<uint32_t, BlockDamage> block_damage;

static Tesselator damage_tesselator;
static ChunkCopy world_copies[WORLD_MAX_COPIES];

void world_init() {
    if (!hashmap_create(block_damage, 8)) {
        FATAL_ALLOC("world_init");
    }
    block_damage.hash = hash_int;
    block_damage.compare = compare_int;
    tesselator_create(&damage_tesselator, false);
    debris_mesh_install();
}

void world_begin_3d(float fov, float aspect) {
    matrix_projection = glm::mat4(1.0f);
    matrix_perspective(fov, aspect, settings.render_distance + 64.0f);
    matrix_load_projection();
    matrix_view = glm::mat4(1.0f);
    camera_apply();
    matrix_model = glm::mat4(1.0f);
    matrix_upload();
    // OpenGL transforms a light position by the modelview matrix current at the call, so
    // matrix_upload has to come first. The last component 0 makes it a direction instead of a
    // point.
    const GLfloat light_position[4] = {0.0f, -1.0f, 1.0f, 0.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, light_position);
    frustum_update();
}

void fog_begin() {
    float r = settings.render_distance;
    float cx = camera.pos.x, cz = camera.pos.z;
    if (settings.smooth_fog) {
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT1);
        glEnable(GL_COLOR_MATERIAL);
        glColorMaterial(GL_FRONT, GL_DIFFUSE);
        const GLfloat model_ambient[4] = {fog_color[0], fog_color[1], fog_color[2], 1.0f};
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, model_ambient);
        // A spot 512 above the camera lights the ground within the view
        // distance; its negative ambient cancels the fog-coloured ambient there.
        const GLfloat position[4] = {cx, r * 64.0f / 16.0f, cz, 1.0f};
        const GLfloat direction[3] = {0.0f, -1.0f, 0.0f};
        const GLfloat diffuse[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        const GLfloat ambient[4] = {-fog_color[0], -fog_color[1], -fog_color[2], 1.0f};
        glLightfv(GL_LIGHT1, GL_POSITION, position);
        glLightfv(GL_LIGHT1, GL_SPOT_DIRECTION, direction);
        glLightfv(GL_LIGHT1, GL_DIFFUSE, diffuse);
        glLightfv(GL_LIGHT1, GL_AMBIENT, ambient);
        // The cutoff is half the cone's angle. At r = 128 the light is 512 high and 512 *
        // tan(14.63 degrees) is about 134, so the lit circle on the ground ends just past the view
        // distance.
        glLightf(GL_LIGHT1, GL_SPOT_CUTOFF, 14.6304455f);
        // The exponent fades the light from full on the axis to about 1.5 % at the rim (cos(14.63
        // degrees) to the power 128), and the fog colour takes over as it fades.
        glLightf(GL_LIGHT1, GL_SPOT_EXPONENT, 128.0f);
        // The chunk quads carry no normals, so they take this current one, which faces the light
        // overhead.
        glNormal3f(0.0f, 1.0f, 0.0f);
        return;
    }
    // Texture fog: the radial gradient on unit 1, indexed by eye-linear x and z,
    // blends every fragment towards the fog colour; full fog at distance R.
    glActiveTexture(GL_TEXTURE1);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, fog_texture.name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_BLEND);
    const GLfloat env[4] = {fog_color[0], fog_color[1], fog_color[2], 1.0f};
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, env);
    // Both planes give 0.5 + (position - camera) / (2 r): with r = 128 and cx = 200, x = 72, 200
    // and 328 give 0, 0.5 and 1. OpenGL combines an eye plane with the modelview matrix current at
    // this call, so the model matrix must still be identity for these to be world coordinates.
    const GLfloat t_plane[4] = {1.0f / (2.0f * r), 0.0f, 0.0f, 0.5f - cx / (2.0f * r)};
    const GLfloat s_plane[4] = {0.0f, 0.0f, 1.0f / (2.0f * r), 0.5f - cz / (2.0f * r)};
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
    glTexGenfv(GL_T, GL_EYE_PLANE, t_plane);
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
    glTexGenfv(GL_S, GL_EYE_PLANE, s_plane);
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
    glActiveTexture(GL_TEXTURE0);
}

void fog_end() {
    if (settings.smooth_fog) {
        glDisable(GL_COLOR_MATERIAL);
        glDisable(GL_LIGHT1);
        glDisable(GL_LIGHTING);
        const GLfloat ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
        // world_draw switched this on after the chunks, not fog_begin.
        glDisable(GL_FOG);
        return;
    }
    glActiveTexture(GL_TEXTURE1);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glBindTexture(GL_TEXTURE_2D, 0);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDisable(GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE0);
}

int world_select_chunks(float cam_x, float cam_z, float render_distance, ChunkCopy* out) {
    // At a distance of 128, c is 9, so i and j run from -9 to 40: the map's 32 chunks plus 9
    // wrapped ones on each side.
    int c = static_cast<int>((render_distance + 15.0f) / 16.0f + 1.0f);
    // A chunk's corners lie about 11.3 from its centre, so this margin keeps each visited chunk
    // that reaches into the view circle.
    float keep = (render_distance + 22.624f) * (render_distance + 22.624f);
    int count = 0;
    for (int i = -c; i <= CHUNKS_PER_SIDE - 1 + c; i++) {
        for (int j = -c; j <= CHUNKS_PER_SIDE - 1 + c; j++) {
            float centre_x = (static_cast<float>(i) + 0.5f) * 16.0f;
            float centre_z = (static_cast<float>(j) + 0.5f) * 16.0f;
            float dx = centre_x - cam_x, dz = centre_z - cam_z;
            if (dx * dx + dz * dz > keep) {
                continue;
            }
            // In C++ % keeps the sign, so 32 is added before the second %: i = -1 gives 31 and i =
            // 33 gives 1.
            int cx = ((i % CHUNKS_PER_SIDE) + CHUNKS_PER_SIDE) % CHUNKS_PER_SIDE;
            int cz = ((j % CHUNKS_PER_SIDE) + CHUNKS_PER_SIDE) % CHUNKS_PER_SIDE;
            RenderChunk* chunk = &chunk_table[cz * CHUNKS_PER_SIDE + cx];
            if (frustum_test_box(centre_x, 0.0f, centre_z, 8.0f, static_cast<float>(chunk->top_height)) ==
                FRUSTUM_OUTSIDE) {
                continue;
            }
            if (count >= WORLD_MAX_COPIES) {
                break;
            }
            // Ordered by the in-map chunk's centre; the shift of a copy is ignored.
            float ox = static_cast<float>(16 * cx + 8) - cam_x;
            float oz = static_cast<float>(16 * cz + 8) - cam_z;
            // The copy at i = -1 is chunk 31, whose x runs from 496 to 512; the shift of -512 puts
            // it at -16 to 0, against the map's left edge.
            out[count++] =
                ChunkCopy{chunk, i < 0 ? -512.0f : (i > 31 ? 512.0f : 0.0f),
                          j < 0 ? -512.0f : (j > 31 ? 512.0f : 0.0f), static_cast<int>(ox * ox + oz * oz)};
        }
    }
    std::sort(out, out + count, [](const ChunkCopy& a, const ChunkCopy& b) { return a.order < b.order; });
    return count;
}

void world_draw_chunks() {
    int n = world_select_chunks(camera.pos.x, camera.pos.z, settings.render_distance, world_copies);
    for (int i = 0; i < n; i++) {
        const ChunkCopy& copy = world_copies[i];
        if (!copy.chunk->has_gl_object) {
            continue; // never meshed yet
        }
        matrix_push();
        matrix_model = glm::translate(matrix_model, glm::vec3(copy.shift_x, 0.0f, copy.shift_z));
        matrix_upload();
        gpumesh_draw(&copy.chunk->mesh, GPUMESH_QUADS_INT16);
        matrix_pop();
    }
}

float model_light_level(int x, int y, int z) {
    if (x < 0 || y < 0 || z < 0 || y >= 64) {
        return 0.5f;
    }
    return static_cast<float>(map_sun_shade(x, y, z)) / static_cast<float>(MAP_SHADE_FULL) * 0.5f;
}

void model_light_at(int x, int y, int z) {
    float v = model_light_level(x, y, z);
    const GLfloat level[4] = {v, v, v, 1.0f};
    glLightfv(GL_LIGHT0, GL_AMBIENT, level);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, level);
}

void world_damage_build(float now, Tesselator* t) {
    tesselator_clear(t);
    // The callback captures nothing, so the time and the tesselator travel through the user
    // pointer. Returning true removes the entry, which lets one walk both draw and prune.
    struct Pass {
        float now;
        Tesselator* t;
    } pass{now, t};
    hashmap_remove_if(block_damage, &pass, [](const uint32_t* key, BlockDamage* damage, void* user) {
        Pass* p = static_cast<Pass*>(user);
        // Undoes block_damage_key: 3147018 is 3 << 20 | 5 << 8 | 10, so x = 5, y = 10 and z = 3.
        int x = static_cast<int>((*key >> 8) & 0xFFF);
        int y = static_cast<int>(*key & 0xFF);
        int z = static_cast<int>(*key >> 20);
        if (p->now - damage->last_hit > 10.0f || !map_is_solid(x, y, z)) {
            return true;
        }
        int clamped = std::clamp(damage->damage, 0, 100);
        // 1.9125 is 0.75 * 255: damage 50 gives alpha 95 and damage 100 gives 191, so a block
        // never turns fully black.
        tesselator_set_colour(p->t, tesselator_rgba(0, 0, 0, static_cast<uint32_t>(clamped * 1.9125f)));
        int16_t v[12];
        for (int face = 0; face < 6; face++) {
            for (int i = 0; i < 4; i++) {
                v[3 * i + 0] = static_cast<int16_t>(x + CUBE_FACE_CORNERS[face][i][0]);
                v[3 * i + 1] = static_cast<int16_t>(y + CUBE_FACE_CORNERS[face][i][1]);
                v[3 * i + 2] = static_cast<int16_t>(z + CUBE_FACE_CORNERS[face][i][2]);
            }
            tesselator_add_quad(p->t, v);
        }
        return false;
    });
}

static void world_draw_damage(float now) {
    matrix_model = glm::mat4(1.0f);
    matrix_upload();
    if (settings.greedy_meshing) {
        // Greedy quads span many blocks, so the overlay cannot match their depth.
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(0.0f, -100.0f);
    } else {
        // Block-by-block quads have the same corners as the overlay's, so their depths agree
        // exactly and only faces the terrain shows pass. The chunks must therefore be drawn
        // before.
        glDepthFunc(GL_EQUAL);
    }
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    world_damage_build(now, &damage_tesselator);
    tesselator_draw(&damage_tesselator);
    glDisable(GL_BLEND);
    if (settings.greedy_meshing) {
        glDisable(GL_POLYGON_OFFSET_FILL);
    } else {
        glDepthFunc(GL_LEQUAL);
    }
}

void world_draw(float now) {
    glShadeModel(settings.ambient_occlusion ? GL_SMOOTH : GL_FLAT);
    matrix_upload();
    world_draw_chunks();
    if (settings.smooth_fog) {
        // Switched on after the chunks, which got their fog from the light set-up. With density
        // 0.015, something 100 away keeps exp(-2.25), about 11 %, of its own colour.
        glEnable(GL_FOG);
        glFogi(GL_FOG_MODE, GL_EXP2);
        glFogf(GL_FOG_DENSITY, 0.015f);
        glFogfv(GL_FOG_COLOR, fog_color);
    }
    glShadeModel(GL_FLAT);
    const GLfloat half[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    glLightfv(GL_LIGHT0, GL_AMBIENT, half);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, half);
    // Particles, casings, tracers, grenades and the game-mode objects are drawn
    // here by their own modules once they exist.
    world_draw_damage(now);
}

bool debris_render(DebrisGroup* group) {
    matrix_push();
    matrix_model =
        glm::translate(matrix_model, glm::vec3(group->position[0], group->position[1], group->position[2]));
    matrix_model = glm::rotate(matrix_model, glm::radians(group->rotation_a), glm::vec3(1, 0, 0));
    matrix_model = glm::rotate(matrix_model, glm::radians(group->rotation_b), glm::vec3(0, 1, 0));
    matrix_upload();
    DebrisMesh* mesh = group->mesh;
    if (!mesh) {
        matrix_pop();
        return false; // built without a renderer's hooks: nothing to show
    }
    // The mesh goes to the GPU on its first draw. The quads are freed right after, so the flag
    // must stay set or the next draw would upload from freed memory.
    if (!mesh->uploaded) {
        mesh->gpu.has_colours = 1;
        mesh->gpu.has_normals = 0;
        gpumesh_create(&mesh->gpu);
        gpumesh_upload_tesselator(&mesh->gpu, &mesh->quads);
        tesselator_free(&mesh->quads);
        mesh->uploaded = 1;
    }
    // Depth first, then colour: the translucent piece never shows its own
    // back faces through its front.
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    gpumesh_draw(&mesh->gpu, GPUMESH_QUADS_FLOAT);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // This pass lands on the depths the first one wrote, so the depth function must let equal
    // values through, as GL_LEQUAL does.
    gpumesh_draw(&mesh->gpu, GPUMESH_QUADS_FLOAT);
    matrix_pop();
    return false;
}

void world_draw_debris() {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    {
        std::lock_guard<std::mutex> guard(debris_lock);
        for (int i = 0; i < debris_list.count; i++) {
            debris_render(&debris_list.items[i]);
        }
    }
    glDisable(GL_BLEND);
    matrix_upload();
}

bool world_camera_in_block() {
    glm::vec3 c = camera.pos;
    // Converting a NaN or an infinity to an integer is undefined behaviour. The floor below puts
    // -0.5 in cell -1, where a plain cast would give 0.
    if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.z)) {
        return false;
    }
    struct Cell {
        int32_t x, y, z;
    } cell{static_cast<int32_t>(std::floor(c.x)), static_cast<int32_t>(std::floor(c.y)),
           static_cast<int32_t>(std::floor(c.z))};
    // Before the first map the store counts everything as solid; there is
    // no block to be inside of then.
    return map_read(
        [](const VxlMap* map, void* user) {
            const Cell* at = static_cast<const Cell*>(user);
            return map->solid != nullptr && vxl_is_solid(map, at->x, at->z, map_store_z(at->y));
        },
        &cell);
}

void world_pass(float now) {
    fog_begin();
    world_draw(now);
    modules_draw_3d();
    world_draw_debris();
    if (world_camera_in_block()) {
        glClear(GL_COLOR_BUFFER_BIT);
    }
    fog_end();
}

const Module world_module = {.name = "world pass", .init = world_init};
