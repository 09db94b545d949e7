// Gameplay input on the game screen (see playinput.h).
#include "ui/playinput.h"

#include "core/config.h"
#include "core/input.h"
#include "core/keys.h"
#include "core/modules.h"
#include "game/cameractl.h"
#include "game/gamestate.h"
#include "game/hudstate.h"
#include "game/player.h"
#include "game/playermsg.h"
#include "net/network.h"
#include "render/camera.h"
#include "shared/log.h"
#include "shared/protocol/packets.h"
#include "ui/hudchat.h"
#include "ui/hudinput.h"
#include "ui/screen.h"

#include <cstdio>

namespace {

// Turns events on the game screen into menu choices, camera movement and held-button state.
// play_init hooks into the game state so that a new round opens the team menu and the local spawn
// closes it. From there number keys go through key to play_menu_choose, which sends the join or
// change messages and moves menu_mode along. The team picked before joining is kept in menu_team
// until the weapon is picked.
constexpr uint8_t MENU_TEAMS[3] = {TEAM_1, TEAM_2, TEAM_SPECTATOR};

void send_join(uint8_t team, uint8_t weapon) {
    const Player& local = player_local();
    PacketPlayerInfo join = {};
    join.head.player_id = local_player_id;
    join.head.team = team;
    join.head.weapon = weapon;
    join.head.tool = TOOL_GUN;
    join.head.kills = 0;
    join.head.red = local.block_color[0];
    join.head.green = local.block_color[1];
    join.head.blue = local.block_color[2];
    // At most 15 characters of the name are sent, so an 18-character name loses its last three.
    snprintf(join.name, sizeof join.name, "%.15s", settings.name);
    uint8_t buffer[64];
    size_t length = packet_player_info_encode(join, buffer);
    // Sends the length the encoder reports, not the 64 bytes of the buffer.
    network_send(PACKET_PLAYER_INFO, buffer, length);
    log_info("joining the %s team with the %s", gamestate_team_name(team), packet_weapon_name(weapon));
}

// A new round's state opens the team menu; the local player's spawn closes
// whichever menu is open.
void on_state_data() {
    menu_mode = MENU_TEAM;
}

void on_local_spawn() {
    menu_mode = MENU_NONE;
}

void mouse_button(const InputEvent& event) {
    // The button is used as an index just below, so further mouse buttons must be dropped here.
    if (event.button < 0 || event.button > 2) {
        return;
    }
    bool press = event.press == INPUT_PRESS;
    // Recorded before the camera test, so a release is noted in every camera mode and no button
    // stays held.
    player_mouse_held[event.button] = press;
    if (!press || (camera.mode != CAMERA_SPECTATOR && camera.mode != CAMERA_FOLLOW)) {
        return;
    }
    if (event.button == 0) {
        camera_cycle_follow(-1);
    } else if (event.button == 2) {
        camera_cycle_follow(1);
        if (camera.mode == CAMERA_SPECTATOR) {
            camera.follow_first_person = true;
        }
    } else if (camera.mode == CAMERA_FOLLOW) {
        camera_follow_nearest();
    }
}

// The key whose press chose in the team or weapon menu: its other actions of
// the same press (the number keys also select tools) are taken, so that the
// choice does not switch the held tool too. Forgotten when the key goes up.
int menu_choice_key = -1;

bool key(const InputEvent& event) {
    // The release only clears the memory; it is still reported as not taken, so later handlers can
    // let go of their own actions.
    if (event.press == INPUT_RELEASE && event.key == menu_choice_key) {
        menu_choice_key = -1;
    }
    if (event.press != INPUT_PRESS) {
        return false;
    }
    bool menu_action =
        event.action == ACTION_MENU_1 || event.action == ACTION_MENU_2 || event.action == ACTION_MENU_3;
    // Menu actions are exempt, so a remembered key can still choose in a menu. The source is
    // compared too, because only keyboard keys are remembered.
    if (!menu_action && event.source == INPUT_FROM_KEYBOARD && event.key == menu_choice_key) {
        return true;
    }
    switch (event.action) {
    case ACTION_CHANGE_TEAM:
        menu_mode = MENU_TEAM;
        return true;
    case ACTION_CHANGE_WEAPON:
        menu_mode = MENU_WEAPON;
        return true;
    case ACTION_MENU_1:
    case ACTION_MENU_2:
    case ACTION_MENU_3:
        // With no menu open the number key is passed on and keeps its other uses.
        if (menu_mode == MENU_NONE) {
            return false;
        }
        if (event.source == INPUT_FROM_KEYBOARD) {
            menu_choice_key = event.key;
        }
        // Relies on the three menu actions being consecutive: ACTION_MENU_3 - ACTION_MENU_1 gives
        // n = 2.
        play_menu_choose(event.action - ACTION_MENU_1);
        return true;
    case ACTION_SNEAK:
        if (network_connected && (camera.mode == CAMERA_SPECTATOR || camera.mode == CAMERA_FOLLOW)) {
            camera.follow_first_person = !camera.follow_first_person;
        }
        // Not taken even when the view was toggled, so the sneak action still reaches later
        // handlers.
        return false;
    default:
        return false;
    }
}

// Runs as the module's init; until then neither a new round nor a spawn changes menu_mode.
void play_init() {
    game_hooks.state_data = on_state_data;
    player_on_local_spawn = on_local_spawn;
    player_input_blocked = hud_chat_open;
    camera_pointer_released = [] { return pointer_released; };
}

} // namespace

void play_menu_choose(int n) {
    if (n < 0 || n > 2) {
        return;
    }
    const Player& local = player_local();
    if (menu_mode == MENU_TEAM) {
        uint8_t team = MENU_TEAMS[n];
        // Stored before the branches, because the join sent from the weapon menu reads it back.
        menu_team = team;
        if (!network_in_game) {
            // A spectator skips the weapon menu, and the rifle merely fills the message's weapon
            // field.
            if (team == TEAM_SPECTATOR) {
                send_join(team, WEAPON_RIFLE);
                menu_mode = MENU_NONE;
            } else {
                menu_mode = MENU_WEAPON;
            }
            return;
        }
        // Choosing the current team sends nothing but still closes the menu; the weapon branch
        // does the same.
        if (team != local.team) {
            PacketChangeTeam change = {local_player_id, team};
            network_send(PACKET_CHANGE_TEAM, &change, sizeof change);
        }
        menu_mode = MENU_NONE;
    } else if (menu_mode == MENU_WEAPON) {
        // The choice is the weapon number itself, so key 2 gives n = 1 and weapon 1, whereas teams
        // go through MENU_TEAMS.
        uint8_t weapon = static_cast<uint8_t>(n);
        if (!network_in_game) {
            send_join(menu_team, weapon);
        } else if (weapon != local.weapon) {
            PacketChangeWeapon change = {local_player_id, weapon};
            network_send(PACKET_CHANGE_WEAPON, &change, sizeof change);
        }
        menu_mode = MENU_NONE;
    }
}

bool play_input(const InputEvent& event) {
    if (current_screen != &screen_game) {
        if (event.kind == INPUT_CURSOR) {
            camera_mouse_reset(); // the first move back in the game only records
        }
        return false;
    }
    switch (event.kind) {
    case INPUT_CURSOR:
        // Cursor and button events are used but reported as not taken, so handlers after this one
        // see them as well.
        camera_mouse_move(event.x, event.y);
        return false;
    case INPUT_MOUSE_BUTTON:
        mouse_button(event);
        return false;
    case INPUT_KEY:
        return key(event);
    default:
        return false;
    }
}

const Module play_input_module = {.name = "gameplay input", .init = play_init, .input = play_input};
