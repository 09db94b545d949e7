// Every module record of the client. Add your module's line here; its place in
// the frame comes from the record's order, not from its line.
#include "app/modules.h"

#include "app/capture.h"
#include "app/soundlink.h"
#include "audio/sound.h"
#include "core/keys.h"
#include "core/modules.h"
#include "discovery/discovery.h"
#include "game/cameractl.h"
#include "game/combat.h"
#include "game/effects_draw.h"
#include "game/gamestate.h"
#include "game/handlers.h"
#include "game/hudstate.h"
#include "game/player.h"
#include "game/playerdraw.h"
#include "game/playermsg.h"
#include "game/sync.h"
#include "game/viewmodel.h"
#include "game/weapon_action.h"
#include "gfx/font.h"
#include "gfx/tesselator.h"
#include "gfx/texture.h"
#include "map/debris.h"
#include "map/floating.h"
#include "map/map.h"
#include "net/maptransfer.h"
#include "net/network.h"
#include "render/camera.h"
#include "render/chunk.h"
#include "render/world.h"
#include "ui/hud.h"
#include "ui/hudchat.h"
#include "ui/menuscreens.h"
#include "ui/playinput.h"
#include "ui/replay.h"
#include "ui/screen.h"
#include "ui/uitext.h"

void modules_register_all() {
    // Whole-run set-up, in the order the subsystems need each other: the map
    // before anything reads it, GL meshes and fonts, the network before its
    // handlers are used, discovery, textures, the UI's text, the world pass,
    // the screens (their contexts, the toolkit screens, the game screen).
    modules_register(&map_module);
    modules_register(&gpumesh_module);
    modules_register(&font_module);
    modules_register(&network_module);
    modules_register(&discovery_module);
    modules_register(&texture_module);
    modules_register(&ui_text_module);
    modules_register(&world_module);
    modules_register(&menu_screens_module);
    modules_register(&hud_module);
    // The input route: the chat line and a focused text box, the toolkit, the
    // screen, the game actions.
    modules_register(&hud_chat_module);
    modules_register(&screen_text_box_module);
    modules_register(&screen_toolkit_module);
    modules_register(&screen_input_module);
    modules_register(&weapons_input_module);
    modules_register(&play_input_module);
    modules_register(&keys_module);
    modules_register(&players_module);
    modules_register(&game_state_module);
    modules_register(&combat_module);
    modules_register(&hud_state_module);
    modules_register(&player_messages_module);
    modules_register(&player_draw_module);
    modules_register(&weapons_module);
    modules_register(&effects_module);
    modules_register(&block_outline_module);
    modules_register(&view_model_module);
    modules_register(&handlers_module);
    modules_register(&sync_module);
    modules_register(&debris_module);
    modules_register(&camera_module);
    modules_register(&replay_module);
    modules_register(&replay_input_module);
    modules_register(&map_transfer_module);
    modules_register(&sound_module);
    modules_register(&soundlink_module);
    modules_register(&capture_module);
    modules_register(&chunks_module);
}
