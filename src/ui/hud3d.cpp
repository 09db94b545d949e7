// The game screen's 3D callback: the models drawn in front of the world with
// their own projection (the item bar, the team and weapon menus, the
// game-mode object in the corner).
#include "game/player.h"
#include "net/maptransfer.h"
#include "protocol/packets.h"
#include "render/camera.h"
#include "ui/hud.h"

void hud_render_3d() {
    if (map_transfer_active) {
        return;
    }
    Player& me = player_local();
    // No aiming while sprinting or while a raised item shows up.
    if (camera.mode == CAMERA_FIRST_PERSON && ((me.input_keys & INPUT_SPRINT) || me.item_showup_pending)) {
        me.input_buttons &= static_cast<uint8_t>(~BUTTON_SECONDARY);
    }
}
