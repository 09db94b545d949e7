// Drawing of grenades, tracers, particles and objectives (see effects_draw.h).
#include "game/effects_draw.h"

#include "core/config.h"
#include "core/modules.h"
#include "game/effects.h"
#include "game/gamestate.h"
#include "game/hitbox.h"
#include "game/player.h"
#include "game/weapon.h"
#include "game/weapon_action.h"
#include "gfx/matrix.h"
#include "gfx/model.h"
#include "gfx/tesselator.h"
#include "map/debris.h"
#include "map/map.h"
#include "render/camera.h"
#include "render/world.h"
#include "shared/physics.h"

#include <GL/gl.h>

#include <cmath>
#include <cstring>

#include <glm/gtc/matrix_transform.hpp>

namespace {

// Spheres that hold each drawn model around where it is placed (blocks): a
// grenade (8 x 8 x 12 voxels of 0.05), a tracer (24 long), a casing, a base
// or intel (18 high at 0.278).
constexpr float GRENADE_VIEW_RADIUS = 0.6f, TRACER_VIEW_RADIUS = 1.0f, CASING_VIEW_RADIUS = 0.5f,
                OBJECTIVE_VIEW_RADIUS = 3.0f;

Tesselator particle_batch;
bool batch_ready = false;

bool model_ready(int id) {
    return id >= 0 && id < MODEL_COUNT && models[id].voxels != nullptr && models[id].voxel_count > 0;
}

void light_at(glm::vec3 p) {
    model_light_at(static_cast<int>(std::floor(p.x)), static_cast<int>(std::floor(p.y)),
                   static_cast<int>(std::floor(p.z)));
}

// Rotates matrix_model so that +x points along d, then turns it a quarter
// about y: the models' forward axis is their file y.
void point_along(glm::vec3 d) {
    matrix_point_at(d.x, d.y, d.z);
    matrix_model = glm::rotate(matrix_model, glm::radians(90.0f), glm::vec3(0, 1, 0));
}

void draw_model_at(int id, glm::vec3 pos, int team) {
    matrix_push();
    matrix_model = glm::translate(matrix_model, pos);
    light_at(pos);
    model_draw(&models[id], team);
    matrix_pop();
}

// Whether a sphere around p may show: what lies wholly outside the view is
// not drawn at all.
bool in_view(glm::vec3 p, float radius) {
    return frustum_test_sphere(p.x, p.y, p.z, radius);
}

float horizontal_distance_squared(glm::vec3 a, glm::vec3 b) {
    float dx = a.x - b.x, dz = a.z - b.z;
    return dx * dx + dz * dz;
}

} // namespace

// The twelve edges of the unit cube at cell (x, y, z), as 24 line vertices.
static void wire_cube(int x, int y, int z) {
    static const int8_t edges[12][6] = {
        {0, 0, 0, 1, 0, 0}, {0, 1, 0, 1, 1, 0}, {0, 0, 1, 1, 0, 1}, {0, 1, 1, 1, 1, 1},
        {0, 0, 0, 0, 1, 0}, {1, 0, 0, 1, 1, 0}, {0, 0, 1, 0, 1, 1}, {1, 0, 1, 1, 1, 1},
        {0, 0, 0, 0, 0, 1}, {1, 0, 0, 1, 0, 1}, {0, 1, 0, 0, 1, 1}, {1, 1, 0, 1, 1, 1},
    };
    for (const auto& e : edges) {
        glVertex3f(static_cast<float>(x + e[0]), static_cast<float>(y + e[1]), static_cast<float>(z + e[2]));
        glVertex3f(static_cast<float>(x + e[3]), static_cast<float>(y + e[4]), static_cast<float>(z + e[5]));
    }
}

int block_outline_cells(MapCell out[MAP_CUBE_LINE_MAX], bool* affordable) {
    *affordable = true;
    bool local = camera.mode == CAMERA_FIRST_PERSON;
    bool riding =
        (camera.mode == CAMERA_SPECTATOR || camera.mode == CAMERA_FOLLOW) && camera.follow_first_person;
    if (!local && !riding) {
        return 0;
    }
    int id = local ? local_player_id : camera.follow_id;
    if (id < 0 || id >= PLAYERS_MAX) {
        return 0;
    }
    const Player& p = players[id];
    if (!p.connected || !p.alive || p.held_item != TOOL_BLOCK || (p.input_keys & INPUT_SPRINT)) {
        return 0;
    }
    float now = game_clock();
    int target[3];
    if (local) {
        if (!block_target(target, now)) {
            return 0;
        }
    } else {
        // The followed player's own aim: his smoothed view from his eyes.
        RayHit hit;
        ray_hit(&hit, id, player_view_point(p), p.orientation_smooth, SHOT_RANGE, now);
        if (hit.kind != RAY_HIT_BLOCK) {
            return 0;
        }
        for (int a = 0; a < 3; a++) {
            target[a] = hit.previous[a];
        }
        if (!block_target_allowed(target[0], target[1], target[2], camera.pos)) {
            return 0;
        }
    }
    int count = 1;
    out[0] = {target[0], target[1], target[2]};
    if (local && weapon_local.line_active && (p.input_buttons & BUTTON_SECONDARY)) {
        // The line is walked in store coordinates, as the server builds it.
        MapCell from = {weapon_local.line_start[0], weapon_local.line_start[2],
                        63 - weapon_local.line_start[1]};
        MapCell to = {target[0], target[2], 63 - target[1]};
        count = map_cube_line(from, to, out);
        for (int i = 0; i < count; i++) {
            out[i] = {out[i].x, 63 - out[i].z, out[i].y}; // back to game coordinates
        }
    }
    // A followed player's blocks are not told to the others: 50 stands in.
    *affordable = count <= (local ? local_blocks : BLOCKS_MAX);
    return count;
}

// The cells block_outline_cells gives, as wire cubes: white when the blocks
// in hand cover them, red when not; seen through everything.
void block_outline_render() {
    MapCell cells[MAP_CUBE_LINE_MAX];
    bool affordable;
    int count = block_outline_cells(cells, &affordable);
    if (count == 0) {
        return;
    }
    matrix_model = glm::mat4(1.0f);
    matrix_upload();
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_TEXTURE_2D);
    glLineWidth(1.0f);
    glColor3f(1.0f, affordable ? 1.0f : 0.0f, affordable ? 1.0f : 0.0f);
    glBegin(GL_LINES);
    for (int i = 0; i < count; i++) {
        wire_cube(cells[i].x, cells[i].y, cells[i].z);
    }
    glEnd();
    glColor3f(1.0f, 1.0f, 1.0f);
    glDepthMask(GL_TRUE);
    glEnable(GL_DEPTH_TEST);
}

void effects_draw_init() {
    if (!batch_ready) {
        tesselator_create_float(&particle_batch, false);
        batch_ready = true;
    }
}

void grenade_render() {
    if (!model_ready(MODEL_GRENADE)) {
        return;
    }
    const Kv6Model& m = models[MODEL_GRENADE];
    float rise = (2.0f * m.zsiz + (m.zsiz - m.zpivot)) * m.scale;
    float now = game_clock();
    std::lock_guard<std::mutex> guard(grenades.lock);
    for (unsigned i = 0; i < grenades.count; i++) {
        const Grenade& g = grenades.items[i];
        if (!in_view(g.pos + glm::vec3(0.0f, rise, 0.0f), GRENADE_VIEW_RADIUS)) {
            continue;
        }
        matrix_push();
        matrix_model = glm::translate(matrix_model, g.pos + glm::vec3(0.0f, rise, 0.0f));
        float degrees;
        glm::vec3 axis;
        if (grenade_spin(g, now, &degrees, &axis)) {
            matrix_model = glm::rotate(matrix_model, glm::radians(degrees), glm::normalize(axis));
        }
        light_at(g.pos);
        model_draw(&models[MODEL_GRENADE], g.team);
        matrix_pop();
    }
}

void tracer_render() {
    std::lock_guard<std::mutex> guard(tracers.lock);
    for (unsigned i = 0; i < tracers.count; i++) {
        const Tracer& t = tracers.items[i];
        int id = MODEL_SEMITRACER + (t.type >= 0 && t.type <= 2 ? t.type : 0);
        if (!model_ready(id) || !in_view(t.pos, TRACER_VIEW_RADIUS)) {
            continue;
        }
        matrix_push();
        matrix_model = glm::translate(matrix_model, t.pos);
        point_along(t.velocity);
        model_draw(&models[id], -1);
        matrix_pop();
    }
}

void particle_render() {
    effects_draw_init();
    float now = game_clock();
    std::lock_guard<std::mutex> guard(particles.lock);
    particle_batch_build(&particle_batch, now, camera.pos, settings.render_distance, in_view);
    for (unsigned i = 0; i < particles.count; i++) {
        const Particle& p = particles.items[i];
        if (p.type == PARTICLE_CUBE || horizontal_distance_squared(p.pos, camera.pos) >
                                           settings.render_distance * settings.render_distance) {
            continue;
        }
        int id = MODEL_SEMICASING + (p.type <= 2 ? p.type : 0);
        if (!model_ready(id) || !in_view(p.pos, CASING_VIEW_RADIUS)) {
            continue;
        }
        float u = std::fmax(0.0f, 1.0f - 2.0f * (now - p.created));
        matrix_push();
        matrix_model = glm::translate(matrix_model, p.pos);
        point_along(glm::vec3(p.orientation.x, p.orientation.y * u, p.orientation.z));
        light_at(p.pos);
        model_draw(&models[id], -1);
        matrix_pop();
    }
    matrix_upload();
    tesselator_draw(&particle_batch);
}

// The objects stand on the cell above the wire position: 64 - z, one higher
// than a player's position at the same z.
static glm::vec3 objective_at(float x, float y, float z) {
    return glm::vec3(x, 64.0f - z, y);
}

int objectives_list(ObjectiveDraw out[OBJECTIVES_MAX]) {
    int n = 0;
    if (game_state.mode == GAME_MODE_CTF) {
        const PacketCtfState& ctf = game_state.data.ctf;
        const PacketCtfIntel* intel[2] = {&ctf.team_1_intel, &ctf.team_2_intel};
        for (int t = 0; t < 2; t++) {
            // A carried intel is drawn with its carrier, not on the ground.
            if (!(ctf.intels & (1 << t))) {
                float p[3];
                memcpy(p, intel[t]->position, sizeof p);
                out[n++] = {MODEL_INTEL, objective_at(p[0], p[1], p[2]), t};
            }
        }
        const float* base[2] = {ctf.team_1_base, ctf.team_2_base};
        for (int t = 0; t < 2; t++) {
            float p[3];
            memcpy(p, base[t], sizeof p);
            // A base the server has not placed yet sits at the map's corner.
            if (p[0] <= 0.0f && p[1] <= 0.0f) {
                continue;
            }
            out[n++] = {MODEL_CP, objective_at(p[0], p[1], p[2]), t};
        }
    } else if (game_state.mode == GAME_MODE_TC) {
        int count = gamestate_territory_count();
        for (int i = 0; i < count && n < OBJECTIVES_MAX; i++) {
            const PacketTcTerritory& t = game_state.data.tc.territories[i];
            out[n++] = {MODEL_CP, objective_at(t.x, t.y, t.z), t.team > 2 ? 2 : t.team};
        }
    }
    return n;
}

void objectives_render() {
    ObjectiveDraw list[OBJECTIVES_MAX];
    int n = objectives_list(list);
    for (int i = 0; i < n; i++) {
        if (model_ready(list[i].model) && in_view(list[i].pos, OBJECTIVE_VIEW_RADIUS)) {
            draw_model_at(list[i].model, list[i].pos, list[i].team);
        }
    }
}

// Start-up: the lists, and the hooks through which the block handlers and
// falling debris make particles.
static void effects_start() {
    effects_init();
    game_hooks.particle_burst = particle_burst;
    debris_hooks.add_cube_particle = [](const float position[3], const float velocity[3], float size,
                                        uint32_t colour) {
        particle_add_cube(glm::vec3(position[0], position[1], position[2]),
                          glm::vec3(velocity[0], velocity[1], velocity[2]), size, colour);
    };
}

static void effects_draw_3d() {
    objectives_render();
    particle_render();
    tracer_render();
    grenade_render();
}

// A new map: what flew over the old one is gone.
static void effects_map_start() {
    effects_clear();
}

const Module block_outline_module = {.name = "block outline", .draw_3d = block_outline_render};
const Module effects_module = {
    .name = "effects", .init = effects_start, .map_start = effects_map_start, .draw_3d = effects_draw_3d};
