// The in-game screen record: entering the screen, the 2D overlay in its fixed
// order, and the screen flags.
#include "ui/hud.h"

#include "core/keys.h"
#include "core/modules.h"
#include "game/gamestate.h"
#include "game/hudstate.h"
#include "game/player.h"
#include "gfx/textbatch.h"
#include "net/network.h"
#include "render/camera.h"
#include "ui/hud3d.h"
#include "ui/hudchat.h"
#include "ui/huddraw.h"
#include "ui/hudinput.h"
#include "ui/screen.h"

#include <GL/glew.h>

float hud_entered_time = 0;

void hud_install() {
    screen_game.on_enter = hud_init;
    screen_game.draw_3d = hud_render_3d;
    screen_game.draw_2d = hud_render_2d;
    screen_game.on_input = hud_input;
    screen_game.shows_world = true;
}

void hud_init() {
    hud_chat_close();
    pointer_released = false;
    hud_entered_time = game_clock();
    if (hud_pointer_capture_hook) {
        hud_pointer_capture_hook(true);
    }
}

bool hud_view_model_shown() {
    const Player& me = player_local();
    bool on_team = player_local_present() && me.connected && (me.team == TEAM_1 || me.team == TEAM_2);
    // A spectator riding in a followed player's eyes sees that player's item
    // as the player does (the spectator camera, mode 2, is a spectator's).
    bool riding =
        (camera.mode == CAMERA_SPECTATOR || camera.mode == CAMERA_FOLLOW) && camera.follow_first_person;
    if (!on_team && !riding) {
        return false;
    }
    return menu_mode == MENU_NONE || camera.mode != CAMERA_FIRST_PERSON;
}

// The overlay's items in their fixed order, later ones over earlier ones.
static void hud_draw_items(const HudFrame& f) {
    if (action_state[ACTION_NETWORK_STATS]) {
        hud_draw_netstats(f);
    }
    if (hud_draw_loading(f)) {
        return;
    }
    if (action_state[ACTION_HIDE_HUD]) {
        return;
    }
    hud_draw_menus(f);
    hud_draw_scoreboard(f);
    hud_draw_spectator(f);
    hud_draw_respawn(f);
    hud_draw_crosshair(f);
    hud_draw_health(f);
    hud_draw_counter(f);
    hud_draw_palette(f);
    hud_draw_territory_bar(f);
    hud_draw_map(f);
    hud_draw_chat(f);
    hud_draw_big_notice(f);
    hud_draw_controls(f);
    hud_draw_exit_prompt(f);
    hud_draw_target(f);
    hud_draw_fps(f);
    glColor4ub(255, 255, 255, 255);
}

void hud_render_2d(UiContext*, float sx, float sy) {
    hud_chat_frame();
    screen_game.shows_view_model = hud_view_model_shown();
    GLint viewport[4] = {0, 0, 800, 600};
    glGetIntegerv(GL_VIEWPORT, viewport);
    HudFrame f = {static_cast<float>(viewport[2]),
                  static_cast<float>(viewport[3]),
                  sx,
                  sy,
                  game_clock(),
                  hud_entered_time};
    // The overlay's text goes out in runs between its pictures and boxes
    // (each of those flushes the queue first), not one draw per string.
    text_batch_begin();
    hud_draw_items(f);
    text_batch_end();
}

const Module hud_module = {.name = "hud", .init = hud_install};
