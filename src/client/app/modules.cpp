// The client's module table: for every traversal, the records it runs, in the
// order it runs them. A module's place in the frame is its line in each list
// (core/modules.h says how to add one).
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

namespace {

// Whole-run set-up, in the order the subsystems need each other: the map
// before anything reads it, GL meshes and fonts, the network before its
// handlers are used, discovery, textures, the UI's text, the world pass, the
// screens (their contexts, the toolkit screens, the game screen); then the
// gameplay input's bindings, the players, the message handlers of the game,
// the effects, the camera, the chunk workers, the player models, the sound
// device and what links the game to it.
const Module* const setup[] = {
    &map_module,
    &gpumesh_module,
    &font_module,
    &network_module,
    &discovery_module,
    &texture_module,
    &ui_text_module,
    &world_module,
    &menu_screens_module,
    &hud_module,
    &play_input_module,
    &players_module,
    &player_messages_module,
    &handlers_module,
    &effects_module,
    &camera_module,
    &chunks_module,
    &player_draw_module,
    &sound_module,
    &soundlink_module,
};

// The owners of connection and round state (the state-by-lifetime table of
// ARCHITECTURE.md): each connection start and each map start runs them in
// this order.
const Module* const lifetimes[] = {
    &network_module, &players_module, &game_state_module, &combat_module,    &sync_module,
    &weapons_module, &effects_module, &camera_module,     &hud_state_module, &map_transfer_module,
};

// The input route; the first stage that takes an event ends its trip: the
// chat line, a focused text box, the current screen's UI toolkit, the screen
// itself, the gameplay keys of the game screen, the replay's keys while a
// demo plays, the weapons (which watch the mouse, the wheel and their keys
// and take nothing), and last the key bindings that become game actions.
const Module* const input[] = {
    &hud_chat_module,   &screen_text_box_module, &screen_toolkit_module, &screen_input_module,
    &play_input_module, &replay_module,          &weapons_module,        &keys_module,
};

// The fixed steps, then the sub-steps: the replay hands its due messages to
// the dispatcher before anything moves, then the players, the weapons and
// grenades, the debris, the camera, and the chunk flush.
const Module* const steps[] = {
    &replay_module, &players_module, &weapons_module, &debris_module, &camera_module, &chunks_module,
};

// Inside the world pass, after the terrain: the effects drawn with the world
// (objectives, particles and casings, tracers, grenades), the block outline,
// the first-person item, then the players' models.
const Module* const draws_3d[] = {&effects_module, &block_outline_module, &view_model_module,
                                  &player_draw_module};

// After the current screen has drawn: the replay's bar, then the capture,
// which reads the finished frame for a screenshot.
const Module* const draws_2d[] = {&replay_module, &capture_module};

// Once per frame after the 2D pass: the sound.
const Module* const services[] = {&sound_module};

// At the end: the sound device, the screenshot writer, the replay's file.
const Module* const shutdown[] = {&sound_module, &capture_module, &replay_module};

const ModuleTable table = {setup, lifetimes, input, steps, draws_3d, draws_2d, services, shutdown};

} // namespace

const ModuleTable& client_module_table() {
    return table;
}
