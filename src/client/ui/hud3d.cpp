// The game screen's 3D callback (see hud3d.h).
#include "ui/hud3d.h"

#include "core/config.h"
#include "game/gamestate.h"
#include "game/hudstate.h"
#include "game/player.h"
#include "game/playerdraw.h"
#include "gfx/matrix.h"
#include "gfx/model.h"
#include "net/maptransfer.h"
#include "net/network.h"
#include "render/camera.h"
#include "shared/protocol/packets.h"

#include <GL/glew.h>

#include <cmath>
#include <glm/gtc/matrix_transform.hpp>

namespace {

// Draws the models that float in front of the world, placed by fixed coordinates under a
// projection of their own. hud_render_3d saves the projection and view, switches to the item
// projection and a thin depth range, runs the item bar, the open menu and the game-mode object,
// then puts everything back. The helpers build a placement matrix and hand it to draw_model; the
// team menu instead moves matrix_view, because player_draw takes no matrix. Spins follow from the
// game clock, so no angle is stored between frames.
constexpr float ITEM_SPIN_DEGREES = 57.4f; // per second
constexpr float MENU_SPIN_DEGREES = 90.0f;
constexpr float MENU_BODY_LIFT = 2.2f; // blocks above the model's eye

glm::mat4 spin(glm::vec3 at, float degrees) {
    glm::mat4 m = glm::translate(glm::mat4(1.0f), at);
    return glm::rotate(m, glm::radians(degrees), glm::vec3(0, 1, 0));
}

// Centres a model on its pivot (the voxel grid at `unit` blocks per voxel).
glm::mat4 centred(const glm::mat4& m, const Kv6Model& k, float unit, bool whole_halves) {
    // With whole_halves an odd size rounds down: xsiz 5 gives 2 instead of 2.5, which shifts the
    // model by half a voxel. The voxel z axis runs downwards and becomes the model's y, hence zsiz
    // - zpivot; voxel y becomes z.
    float hx = whole_halves ? std::floor(k.xsiz / 2.0f) : k.xsiz / 2.0f;
    float hy = whole_halves ? std::floor(k.ysiz / 2.0f) : k.ysiz / 2.0f;
    float hz = whole_halves ? std::floor(k.zsiz / 2.0f) : k.zsiz / 2.0f;
    return glm::translate(
        m, glm::vec3((k.xpivot - hx) * unit, ((k.zsiz - k.zpivot) - hz) * unit, (k.ypivot - hy) * unit));
}

void draw_model(int id, const glm::mat4& m, int team) {
    matrix_push();
    // Replaces the model matrix instead of multiplying into it, so m is the whole placement; the
    // push and pop keep the caller's matrix.
    matrix_model = m;
    model_draw(&models[id], team);
    matrix_pop();
}

void draw_item_bar(const Player& me, float now) {
    int gun = me.weapon == WEAPON_SMG ? MODEL_SMG : me.weapon == WEAPON_SHOTGUN ? MODEL_SHOTGUN : MODEL_SEMI;
    // The index is compared with held_item below, so the order must match the numbering of the
    // held items.
    const int slots[4] = {MODEL_SPADE, MODEL_BLOCK, gun, MODEL_GRENADE};
    // The gun disappears only when magazine and reserve are both empty; the spade is always there.
    const bool shown[4] = {true, local_blocks > 0, local_ammo + local_ammo_reserved > 0, local_grenades > 0};
    Kv6Model& block = models[MODEL_BLOCK];
    for (int c = 0; c < 3; c++) {
        // The block model is shared, so its colour is set anew for this player before drawing; a
        // byte of 255 becomes 1.0.
        block.recolour_rgb[c] = me.block_color[c] / 255.0f;
    }
    for (int slot = 0; slot < 4; slot++) {
        if (!shown[slot]) {
            continue;
        }
        bool held = me.held_item == slot;
        // Slots 0 to 3 stand at x = -2.25, -0.75, 0.75 and 2.25; the held one sits half a unit
        // lower and is enlarged.
        glm::mat4 m =
            spin(glm::vec3(-2.25f + 1.5f * slot, held ? -2.0f : -1.5f, -6.0f), now * ITEM_SPIN_DEGREES);
        m = centred(m, models[slots[slot]], 0.05f, true);
        if (held) {
            m = glm::scale(m, glm::vec3(1.5f));
        }
        draw_model(slots[slot], m, me.team);
    }
}

void draw_team_menu(float now) {
    static Player blank;
    blank = Player{};
    blank.alive = 1;
    blank.connected = 1;
    blank.orientation = glm::vec3(1, 0, 0);
    blank.orientation_smooth = blank.orientation;
    // The body looks along +x; a turn of -90 would face it to the viewer, and the 22.5 degrees
    // either way turn the two bodies towards each other.
    const float turn[2] = {-67.5f, -112.5f};
    const float x[2] = {-1.4f, 1.4f};
    glm::mat4 saved_view = matrix_view;
    for (int team = 0; team < 2; team++) {
        blank.team = static_cast<uint8_t>(team);
        matrix_view = spin(glm::vec3(x[team], -2.0f, -3.0f), turn[team]);
        // Lifted so that the whole body stands in view, feet near y = -2.
        player_draw(blank, now, MENU_BODY_LIFT, false);
    }
    matrix_view = saved_view;
}

void draw_weapon_menu(float now) {
    const int guns[3] = {MODEL_SEMI, MODEL_SMG, MODEL_SHOTGUN};
    // Until the player is in the game the guns take the colour of the team picked in the menu.
    int team = network_in_game ? player_local().team : menu_team;
    for (int i = 0; i < 3; i++) {
        const Kv6Model& k = models[guns[i]];
        glm::mat4 m = spin(glm::vec3(-1.5f + 1.5f * i, -1.25f, -3.25f), now * MENU_SPIN_DEGREES);
        draw_model(guns[i], centred(m, k, k.scale, false), team);
    }
}

// The intel the local player carries, or the first territory within 20 blocks.
bool game_mode_object(const Player& me, int* model, int* team) {
    if (game_state.mode == GAME_MODE_CTF) {
        const PacketCtfState& ctf = game_state.data.ctf;
        for (int t = 0; t < 2; t++) {
            const PacketCtfIntel& intel = t == 0 ? ctf.team_1_intel : ctf.team_2_intel;
            // Bit t of intels says that intel t is being carried; the carrier field counts only
            // then.
            if (t != me.team && (ctf.intels & (1 << t)) && intel.carrier == local_player_id) {
                *model = MODEL_INTEL;
                *team = t;
                return true;
            }
        }
        return false;
    }
    // Modes other than CTF end up here and rely on the territory count. The first match in index
    // order wins, not the nearest.
    int count = gamestate_territory_count();
    for (int i = 0; i < count; i++) {
        const PacketTcTerritory& t = game_state.data.tc.territories[i];
        // Wire z is height counted downwards, so 63 - z gives y: z = 60 becomes 3. Wire y is the
        // world's z.
        float dx = t.x - me.pos.x, dy = (63 - t.z) - me.pos.y, dz = t.y - me.pos.z;
        // Squared distance against 20 * 20; offsets of 12, 0 and 16 give exactly 400 and still
        // count.
        if (dx * dx + dy * dy + dz * dz <= 400) {
            *model = MODEL_CP;
            *team = t.team;
            return true;
        }
    }
    return false;
}

void draw_game_mode_object(const Player& me, float now) {
    int model = 0, team = 0;
    if (!network_in_game || !game_mode_object(me, &model, &team)) {
        return;
    }
    const Kv6Model& k = models[model];
    // Lowers the model by its height: zsiz 20, zpivot 20 and scale 0.1 give y = -1.
    float y = -(k.zsiz / 2.0f + (k.zsiz - k.zpivot)) * k.scale;
    int w = settings.xres, h = settings.yres;
    // Moves the picture without resizing it: at 800x600 the origin is (-320, 120), so the centre
    // lands at (80, 420).
    glViewport(static_cast<int>(-0.4f * w), static_cast<int>(0.2f * h), w, h);
    draw_model(model, spin(glm::vec3(0, y, -10.0f), now * MENU_SPIN_DEGREES), team);
    // The viewport outlives this call; left shifted, later drawing would land in the wrong place.
    glViewport(0, 0, w, h);
}

} // namespace

void hud_render_3d() {
    if (map_transfer_active) {
        return;
    }
    Player& me = player_local();
    // No aiming while sprinting or while a raised item shows up.
    if (camera.mode == CAMERA_FIRST_PERSON && ((me.input_keys & INPUT_SPRINT) || me.item_showup_pending)) {
        // This changes the player's real input state, not just the picture, which is why me is not
        // const.
        me.input_buttons &= static_cast<uint8_t>(~BUTTON_SECONDARY);
    }
    float now = game_clock();
    glm::mat4 saved_projection = matrix_projection, saved_view = matrix_view;
    glEnable(GL_DEPTH_TEST);
    // Squeezes depth into the nearest twentieth; the depth test stays on so that a model's own
    // parts still hide each other.
    glDepthRange(0.0, 0.05);
    matrix_item_projection(static_cast<float>(settings.xres) / static_cast<float>(settings.yres));
    matrix_load_projection();
    if (camera.mode == CAMERA_FIRST_PERSON && me.item_showup_pending) {
        draw_item_bar(me, now);
    }
    if (menu_mode == MENU_TEAM) {
        draw_team_menu(now);
    } else if (menu_mode == MENU_WEAPON) {
        draw_weapon_menu(now);
    }
    draw_game_mode_object(me, now);
    // The depth range must be widened again, or whatever is drawn next would be squeezed to the
    // front too.
    glDepthRange(0.0, 1.0);
    matrix_projection = saved_projection;
    matrix_view = saved_view;
    matrix_load_projection();
}
