// Every module record of the client. Add your module's line here; its place in
// the frame comes from the record's order, not from its line.
#include "app/modules.h"

#include "core/modules.h"
#include "game/player.h"
#include "map/debris.h"
#include "render/camera.h"
#include "ui/replay.h"

void modules_register_all() {
    modules_register(&players_module);
    modules_register(&debris_module);
    modules_register(&camera_module);
    modules_register(&replay_module);
    modules_register(&replay_input_module);
}
