// The module table: every part of the client that takes part in the frame
// registers one record of lifecycle hooks here, the way a screen is a record
// of callbacks. The tick (core/tick.h) and the frame (app/frame.h) only walk
// this table; they know no module by name.
//
// How to register a module:
//   1. In your module, define one record and declare it in your header:
//        const Module weapons_module = {"weapons", ORDER_WEAPONS, nullptr, weapons_map_start,
//                                       weapons_fixed_step, weapons_sub_step, effects_draw};
//      Every hook may stay null; fill only what the module does.
//   2. Add one line `modules_register(&weapons_module);` to modules_register_all()
//      in app/modules.cpp.
//   3. Pick the record's `order` from ModuleOrder below. Each traversal calls the
//      hooks it owns in ascending order (shutdown in descending order), so one
//      value places the module in every traversal at once. A module that has to
//      act at two different places (say, a step early and a 2D draw late)
//      registers two records.
//
// Main thread only: registration happens at start-up, the traversals run from
// the main loop; none of it takes a lock.
#pragma once

struct InputEvent;

// Positions in the table. The gaps leave room; a new position between two
// existing ones is added here with a line saying what runs there.
enum ModuleOrder : int {
    // Records that set up a subsystem for the whole run and take part in
    // nothing else: their inits come before every other module's, in their
    // registration order (the map, GPU meshes, fonts, the network, discovery,
    // textures, UI text, the world pass, the screens).
    ORDER_SETUP = 10,

    // Input is offered in this order, and an input hook that takes an event
    // ends its trip: text entry (the chat line, a focused text box) first,
    // then the current screen's UI toolkit, then the screen, then the key
    // bindings that become game actions.
    ORDER_TEXT_ENTRY = 100,
    ORDER_UI_TOOLKIT = 200,
    ORDER_SCREEN_INPUT = 300,
    // The weapons watch the mouse, the wheel and their keys (taking none)
    // before the key bindings take the keys.
    ORDER_WEAPON_INPUT = 390,
    ORDER_GAME_ACTIONS = 400,
    // While a demo plays, its own keys (pause, speed, seeking) come before
    // the game actions.
    ORDER_REPLAY_INPUT = 350,

    // The fixed step and the sub-steps run players, then weapons and
    // grenades, then debris, then the camera, then the chunk flush. The 3D
    // draws after the terrain run in the order of their own records: the
    // effects with the world (objectives, particles, tracers, grenades),
    // the block outline, the first-person item, then the players' models.
    // A replay hands its due messages to the dispatcher before anything moves.
    ORDER_REPLAY = 900,
    ORDER_PLAYERS = 1000,
    ORDER_WEAPONS = 1100,
    ORDER_EFFECTS = 1200,
    ORDER_DEBRIS = 1300,
    ORDER_CAMERA = 1400,
    ORDER_CHUNKS = 1500,
    ORDER_BLOCK_OUTLINE = 1590,
    ORDER_VIEW_ITEM = 1600,
    ORDER_PLAYER_MODELS = 1700,

    // The 2D pass: after the current screen has drawn, the HUD and then
    // whatever must stay on top of everything.
    ORDER_HUD = 2000,
    ORDER_OVERLAY = 2100,
    // Last of the 2D pass: the finished frame is read for a screenshot.
    ORDER_CAPTURE = 2900,

    // Per-frame services that draw nothing (sound, statistics).
    ORDER_SERVICES = 3000,
};

struct Module {
    const char* name; // for the log
    int order;        // a ModuleOrder value
    // Once at start-up, once the window and its GL context exist: whole-run
    // state is set up here.
    void (*init)();
    // A new map arrives (PacketMapStart): round state goes back to its start.
    void (*map_start)();
    // One fixed physics step of 1/60 s.
    void (*fixed_step)();
    // One variable sub-step of `step` seconds (at most 1/60).
    void (*sub_step)(float step);
    // In the world's 3D projection, inside the fog, after the terrain.
    void (*draw_3d)();
    // In the 2D pass (window pixels, y up); scale_x = xres / 800, scale_y = yres / 600.
    void (*draw_2d)(float scale_x, float scale_y);
    // An input event; true takes it, and no later hook sees it.
    bool (*input)(const InputEvent& event);
    // Once, when the program ends (before the window closes).
    void (*shutdown)();
    // A connection attempt (or a replay) begins: per-connection state goes back
    // to its start.
    // (Last, so that records written before it keep their meaning.)
    void (*connection_start)();
};

constexpr int MODULES_MAX = 64;

// Adds a record (kept by pointer, so it must outlive the run) at the place its
// order gives it; records of equal order keep their registration order.
// Registering the same record twice, or more than MODULES_MAX records, is
// logged and ignored.
void modules_register(const Module* module);
// Empties the table (tests use it to start from a known table).
void modules_clear();
int modules_count();
const Module* modules_at(int index);

// The traversals.
void modules_init();
void modules_connection_start();
void modules_map_start();
void modules_fixed_step();
void modules_sub_step(float step);
void modules_draw_3d();
void modules_draw_2d(float scale_x, float scale_y);
// True when a hook took the event.
bool modules_input(const InputEvent& event);
void modules_shutdown();
