// Players in the world pass (see playerdraw.h).
#include "game/playerdraw.h"

#include "core/config.h"
#include "core/modules.h"
#include "game/gamestate.h"
#include "game/hitbox.h"
#include "gfx/matrix.h"
#include "gfx/model.h"
#include "render/camera.h"
#include "render/world.h"
#include "shared/protocol/packets.h"

#include <cmath>

#include <glm/ext/matrix_transform.hpp>
#include <glm/geometric.hpp>

namespace {

// Draws the connected players of the two teams in the world pass. player_draw_all hands fog and
// camera to the models, skips the player seen from inside and those outside the view, and passes
// the rest to player_draw, which poses a living player's parts or places a corpse. The models read
// team colours through a pointer to this table, set in player_draw_init, so player_draw refills it
// in place from the game state. Drawing also writes to the record: a gun in hand leaves its breech
// position and casing direction there.
uint8_t team_colours[2][3];

float draw_clock() {
    return game_clock ? game_clock() : 0.0f;
}

// The frame replaces the current model matrix instead of multiplying it, so callers pass a
// complete model-to-world transform.
void draw_at(const glm::mat4& frame, int model, int team) {
    matrix_push();
    matrix_model = frame;
    model_draw(&models[model], team);
    matrix_pop();
}

// Rounds down rather than casting directly: a cast would put -0.5 in cell 0 instead of cell -1.
void light_at(glm::vec3 p) {
    model_light_at(static_cast<int>(std::floor(p.x)), static_cast<int>(std::floor(p.y)),
                   static_cast<int>(std::floor(p.z)));
}

void draw_corpse(const Player& p) {
    glm::vec3 facing(p.orientation.x, 0.0f, p.orientation.z);
    float l = glm::length(facing);
    // The body turns about the vertical only. Facing (1, 0, 0) gives atan2(1, 0), a quarter turn
    // that brings the model's z axis onto x; a view straight up or down has no heading and gives 0
    // instead of a division by zero.
    float yaw = l > 1e-6f ? std::atan2(facing.x / l, facing.z / l) : 0.0f;
    glm::mat4 frame = glm::translate(glm::mat4(1.0f), p.pos);
    frame = glm::rotate(frame, yaw, glm::vec3(0, 1, 0));
    light_at(p.pos);
    draw_at(frame, MODEL_PLAYERDEAD, p.team);
}

} // namespace

void player_draw_init() {
    model_load_all();
    model_team_colors = team_colours;
    config_models_invalidate_hook = model_release_all;
}

int player_item_model(const Player& p) {
    switch (p.held_item) {
    case TOOL_SPADE:
        return MODEL_SPADE;
    case TOOL_BLOCK:
        return MODEL_BLOCK;
    case TOOL_GUN:
        // Weapon codes other than SMG and shotgun fall back to the rifle, so a held gun has a
        // model whatever its code.
        return p.weapon == WEAPON_SMG ? MODEL_SMG : p.weapon == WEAPON_SHOTGUN ? MODEL_SHOTGUN : MODEL_SEMI;
    case TOOL_GRENADE:
        return MODEL_GRENADE;
    default:
        return -1;
    }
}

void player_draw_team_colours() {
    for (int t = 0; t < 2; t++) {
        for (int c = 0; c < 3; c++) {
            team_colours[t][c] = game_state.teams[t].color[c];
        }
    }
}

void player_draw(Player& p, float now, float h0, bool first_person) {
    player_draw_team_colours();
    if (!p.alive) {
        draw_corpse(p);
        return;
    }
    PlayerPose pose;
    player_pose_build(p, now, h0, first_person, &pose);
    bool crouched = pose.crouched;
    // Light is taken once, at the eye, and serves all parts, so the body has no seams in
    // brightness.
    light_at(p.eye);
    draw_at(pose.head, MODEL_PLAYERHEAD, p.team);
    draw_at(pose.torso, crouched ? MODEL_PLAYERTORSOC : MODEL_PLAYERTORSO, p.team);
    draw_at(pose.leg[0], crouched ? MODEL_PLAYERLEGC : MODEL_PLAYERLEG, p.team);
    draw_at(pose.leg[1], crouched ? MODEL_PLAYERLEGC : MODEL_PLAYERLEG, p.team);
    draw_at(pose.arms, MODEL_PLAYERARMS, p.team);
    int item = player_item_model(p);
    if (item < 0) {
        return;
    }
    glm::mat4 hand = glm::translate(pose.arms, PLAYER_ITEM_OFFSET);
    if (item == MODEL_BLOCK) {
        for (int c = 0; c < 3; c++) {
            // The block model is shared by all players, so its colour is set right before each
            // use; bytes become 0..1.
            models[MODEL_BLOCK].recolour_rgb[c] = p.block_color[c] / 255.0f;
        }
    }
    draw_at(hand, item, p.team);
    if (p.held_item == TOOL_GUN) {
        // Casings leave the breech sideways, to the right of the gun.
        p.gun_pos = glm::vec3(hand * glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
        // With w = 0 the matrix only turns the vector; the breech point above uses w = 1 to be
        // moved as well.
        p.casing_dir = glm::normalize(glm::vec3(hand * glm::vec4(-1.0f, 0.0f, 0.0f, 0.0f)));
    }
}

bool player_in_view(const Player& p) {
    if (!p.alive) {
        return frustum_test_sphere(p.pos.x, p.pos.y, p.pos.z, CORPSE_VIEW_RADIUS);
    }
    glm::vec3 c = p.eye + glm::vec3(0.0f, POSE_BOUND_LIFT, 0.0f);
    return frustum_test_sphere(c.x, c.y, c.z, POSE_BOUND_RADIUS);
}

void player_draw_all() {
    float now = draw_clock();
    for (int c = 0; c < 3; c++) {
        model_fog_rgb[c] = fog_color[c];
        model_camera[c] = camera.pos[c];
    }
    model_fog_active = true;
    bool first_person =
        camera.mode == CAMERA_FIRST_PERSON ||
        ((camera.mode == CAMERA_SPECTATOR || camera.mode == CAMERA_FOLLOW) && camera.follow_first_person);
    // Only meaningful while first_person holds; a free spectator's follow_id hides nobody.
    int viewed = camera.mode == CAMERA_FIRST_PERSON ? local_player_id : camera.follow_id;
    model_batch_begin();
    for (int id = 0; id < PLAYERS_MAX; id++) {
        Player& p = players[id];
        if (!p.connected || (p.team != TEAM_1 && p.team != TEAM_2)) {
            continue;
        }
        if (first_person && id == viewed && p.alive) {
            continue; // seen from inside: the first-person item view draws it
        }
        if (!player_in_view(p)) {
            continue;
        }
        bool crouched = p.input_keys & INPUT_CROUCH;
        player_draw(p, now, crouched ? POSE_HEIGHT_CROUCHED : POSE_HEIGHT_STANDING, false);
    }
    model_batch_end();
    // Switched off again so that models drawn after this pass don't inherit the fog.
    model_fog_active = false;
}

const Module player_draw_module = {
    .name = "player models", .init = player_draw_init, .draw_3d = player_draw_all};
