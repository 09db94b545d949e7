// The first-person model (see viewmodel.h).
#include "game/viewmodel.h"

#include "core/config.h"
#include "core/loop.h"
#include "core/modules.h"
#include "game/gamestate.h"
#include "game/playerdraw.h"
#include "game/weapon.h"
#include "game/weapon_action.h"
#include "gfx/matrix.h"
#include "gfx/model.h"
#include "render/camera.h"
#include "render/world.h"
#include "shared/protocol/packets.h"

#include <algorithm>
#include <cmath>

#include <glm/ext/matrix_transform.hpp>
#include <glm/geometric.hpp>

bool view_model_enabled = false;

namespace {

const glm::vec3 X_AXIS(1, 0, 0), Z_AXIS(0, 0, 1);

float unit_clamp(float v) {
    return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
}

// 1 just after the event at `since`, falling to 0 after `seconds`.
float fading(float now, float since, float seconds) {
    if (!(since > 0.0f) || now < since) {
        return 0.0f;
    }
    return unit_clamp(1.0f - (now - since) / seconds);
}

// The motions, in the item's frame (x, y up, z forward; a positive turn
// about x tips the front down).
glm::mat4 item_motion(glm::mat4 item, const Player& p, const ViewModelMotion& m, float now) {
    // An item just raised comes up from below the hands, tipped forward.
    float raise = p.item_showup_pending ? fading(now, p.item_showup, VIEW_RAISE_SECONDS) : 0.0f;
    item = glm::translate(item, glm::vec3(0.0f, -VIEW_RAISE_DROP * raise, 0.0f));
    item = glm::rotate(item, glm::radians(VIEW_RAISE_TIP * raise), X_AXIS);
    if (p.held_item == TOOL_GUN && p.weapon < WEAPON_COUNT) {
        const WeaponInfo& w = weapon_info(p.weapon);
        float kick = fading(now, m.last_shot, std::min(w.fire_delay, VIEW_KICK_SECONDS));
        item = glm::translate(item, glm::vec3(0.0f, 0.0f, -VIEW_KICK_BACK * w.pitch_kick * kick));
        item = glm::rotate(item, glm::radians(-VIEW_KICK_TILT * w.pitch_kick * kick), X_AXIS);
        if (m.reloading) {
            float length = p.weapon == WEAPON_SHOTGUN ? SHELL_SECONDS : RELOAD_SECONDS;
            float r = unit_clamp((now - m.reload_start) / length);
            item = glm::rotate(item, glm::radians(VIEW_RELOAD_ROLL * std::sin(static_cast<float>(M_PI) * r)),
                               Z_AXIS);
        }
    }
    if (p.held_item == TOOL_GRENADE && m.pin_pulled) {
        float pull = unit_clamp((now - p.primary_start) / VIEW_PIN_SECONDS);
        item = glm::translate(item, glm::vec3(0.0f, VIEW_PIN_LIFT * pull, -VIEW_PIN_BACK * pull));
        item = glm::rotate(item, glm::radians(-VIEW_PIN_TILT * pull), X_AXIS);
    }
    return item;
}

ViewModelMotion motion_of(int id) {
    const Player& p = players[id];
    if (id == local_player_id && camera.mode == CAMERA_FIRST_PERSON) {
        return {weapon_local.last_shot, weapon_local.reloading, weapon_local.reload_start,
                weapon_local.pin_pulled, true};
    }
    // A followed player: what his messages say (his trigger and the shots
    // seen from it); his reloads are not told to the others.
    bool pin = p.held_item == TOOL_GRENADE && (p.input_buttons & BUTTON_PRIMARY);
    return {weapon_remote_last_shot(id), false, 0.0f, pin, false};
}

} // namespace

void view_model_pose(const Player& p, float eye_y, const ViewModelMotion& motion, float now,
                     ViewModelPose* out) {
    Player body = p;
    if (std::isfinite(eye_y)) {
        body.eye.y = eye_y;
    }
    bool crouched = p.input_keys & INPUT_CROUCH;
    out->h0 = crouched ? POSE_LOCAL_CROUCHED : POSE_LOCAL_STANDING;
    PlayerPose pose;
    player_pose_build(body, now, out->h0, motion.local_curves, &pose);
    out->arms = pose.arms;
    out->item_model = player_item_model(p);
    if (out->item_model < 0) {
        out->item = pose.arms;
        return;
    }
    glm::mat4 hand;
    if (p.held_item == TOOL_SPADE) {
        // The arms at rest carry the spade to the hand; there the swing turns
        // it about its grip, blade up: the strike comes down from overhead to
        // level, the dig levers up and back (tipped down, as the body's arms
        // turn, the blade would leave the bottom of the view at once).
        Player rest = body;
        rest.held_item = TOOL_GUN;
        PlayerPose still;
        player_pose_build(rest, now, out->h0, motion.local_curves, &still);
        float ax, ay;
        spade_angles(body, now, motion.local_curves, &ax, &ay);
        hand = glm::translate(still.arms, VIEW_ITEM_OFFSET[TOOL_SPADE] - glm::vec3(0, 0, VIEW_SPADE_GRIP));
        hand = glm::rotate(hand, glm::radians(-ax), X_AXIS);
        hand = glm::rotate(hand, glm::radians(ay), glm::vec3(0, 1, 0));
        hand = glm::translate(hand, glm::vec3(0, 0, VIEW_SPADE_GRIP));
    } else {
        hand = glm::translate(pose.arms, VIEW_ITEM_OFFSET[p.held_item]);
    }
    out->item = item_motion(hand, p, motion, now);
}

int view_model_viewer() {
    int id = -1;
    if (camera.mode == CAMERA_FIRST_PERSON) {
        id = local_player_id;
    } else if ((camera.mode == CAMERA_SPECTATOR || camera.mode == CAMERA_FOLLOW) &&
               camera.follow_first_person) {
        id = camera.follow_id;
    }
    if (id < 0 || id >= PLAYERS_MAX) {
        return -1;
    }
    const Player& p = players[id];
    if (!p.connected || !p.alive || (p.team != TEAM_1 && p.team != TEAM_2)) {
        return -1;
    }
    return id;
}

void view_model_draw() {
    if (!view_model_enabled) {
        return;
    }
    int id = view_model_viewer();
    if (id < 0) {
        return;
    }
    Player& p = players[id];
    float now = game_clock ? game_clock() : 0.0f;
    float eye_y = id == local_player_id && camera.mode == CAMERA_FIRST_PERSON ? local_eye_height : p.eye.y;
    ViewModelPose pose;
    view_model_pose(p, eye_y, motion_of(id), now, &pose);
    player_draw_team_colours();
    model_light_at(static_cast<int>(std::floor(p.eye.x)), static_cast<int>(std::floor(p.eye.y)),
                   static_cast<int>(std::floor(p.eye.z)));
    model_fog_active = false;
    // Two models: GL fogs them (see model_batch_begin).
    model_batch_begin(false);
    if (settings.show_player_arms) {
        matrix_push();
        matrix_model = pose.arms;
        model_draw(&models[MODEL_PLAYERARMS], p.team);
        matrix_pop();
    }
    if (pose.item_model >= 0) {
        if (pose.item_model == MODEL_BLOCK) {
            for (int c = 0; c < 3; c++) {
                models[MODEL_BLOCK].recolour_rgb[c] = p.block_color[c] / 255.0f;
            }
        }
        matrix_push();
        matrix_model = pose.item;
        model_draw(&models[pose.item_model], p.team);
        matrix_pop();
    }
    model_batch_end();
    matrix_upload();
    if (pose.item_model >= 0 && p.held_item == TOOL_GUN) {
        // Casings leave the breech sideways, to the right of the gun.
        p.gun_pos = glm::vec3(pose.item * glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
        p.casing_dir = glm::normalize(glm::vec3(pose.item * glm::vec4(-1.0f, 0.0f, 0.0f, 0.0f)));
    }
}

const Module view_model_module = {.name = "first-person model", .draw_3d = view_model_draw};
