/*
 * Checks that the module system walks each of its lists in that list's own order, and that the
 * table checker counts the faults in a table. Fake modules carry hooks that append their name to
 * one shared string, so a test calls a traversal and compares the whole string to see which hooks
 * ran and when. The Modules fixture installs the table and empties the string before each test,
 * and clears the table afterwards. The checker tests pass their tables as arguments and need no
 * fixture.
 */
#include "app/modules.h"
#include "core/input.h"
#include "core/modules.h"
#include "core/tick.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The hook lambdas capture nothing, so the record they share has to live at namespace scope.
std::string trace;

// The trailing space separates entries, which is why each non-empty expected trace ends in one.
void note(const char* what) {
    trace += what;
    trace += ' ';
}

const Module camera = {.name = "camera",
                       .init = [] { note("init:camera"); },
                       .sub_step = [](float) { note("sub:camera"); },
                       .shutdown = [] { note("down:camera"); }};
const Module players = {.name = "players",
                        .init = [] { note("init:players"); },
                        .connection_start = [] { note("conn:players"); },
                        .map_start = [] { note("map:players"); },
                        .fixed_step = [] { note("fixed:players"); },
                        .sub_step = [](float) { note("sub:players"); },
                        .draw_3d = [] { note("3d:players"); },
                        .input =
                            [](const InputEvent&) {
                                note("in:players");
                                return true;
                            },
                        .shutdown = [] { note("down:players"); }};
const Module debris = {.name = "debris", .sub_step = [](float) { note("sub:debris"); }};
const Module weapons = {.name = "weapons",
                        .map_start = [] { note("map:weapons"); },
                        .fixed_step = [] { note("fixed:weapons"); },
                        .sub_step = [](float) { note("sub:weapons"); },
                        .draw_3d = [] { note("3d:weapons"); },
                        .draw_2d = [](float, float) { note("2d:weapons"); },
                        .input =
                            [](const InputEvent&) {
                                note("in:weapons");
                                return false;
                            }};
const Module chat = {.name = "chat", .input = [](const InputEvent&) {
                         note("in:chat");
                         return false;
                     }};
const Module hud = {.name = "hud", .draw_2d = [](float, float) { note("2d:hud"); }};
const Module sound = {.name = "sound", .service = [] { note("service:sound"); }};
// Has a fixed step but no sub step: it stands second in steps, yet the sub-step pass goes from
// players straight to weapons.
const Module late = {.name = "late", .fixed_step = [] { note("fixed:late"); }};

// Each list in its own order, and orders that differ between lists: players
// steps before the weapons but draws after them, and the weapons see input
// before the players.
const Module* const setup[] = {&camera, &players};
const Module* const lifetimes[] = {&weapons, &players};
const Module* const input[] = {&chat, &weapons, &players};
const Module* const steps[] = {&players, &late, &weapons, &debris, &camera};
const Module* const draws_3d[] = {&weapons, &players};
const Module* const draws_2d[] = {&hud, &weapons};
const Module* const services[] = {&sound};
const Module* const shutdown[] = {&players, &camera};
// Filled by position, so the lists must stay in the order of ModuleTable's fields.
const ModuleTable table = {setup, lifetimes, input, steps, draws_3d, draws_2d, services, shutdown};

class Modules : public testing::Test {
  protected:
    void SetUp() override {
        modules_use(table);
        // Emptied after the table is installed, so a test compares only what its own calls
        // recorded.
        trace.clear();
    }
    void TearDown() override { modules_clear(); }
};

} // namespace

TEST_F(Modules, StepsRunInTheListedOrder) {
    FrameTiming timing = {0.0, 0.0f, 0.0f, 0};
    // The extra 0.1 ms keeps float rounding from leaving the frame just short of one step, and is
    // far too little for a second one.
    FrameSteps ran = tick_run(timing, 1.0f / 60.0f + 1e-4f);
    EXPECT_EQ(ran.fixed_steps, 1);
    EXPECT_EQ(ran.sub_steps, 1);
    // The fixed steps come before the sub steps. Both passes walk the same list and skip a module
    // without the hook, as debris and camera in the first.
    EXPECT_EQ(trace, "fixed:players fixed:late fixed:weapons "
                     "sub:players sub:weapons sub:debris sub:camera ");
}

TEST_F(Modules, EveryTraversalFollowsItsOwnList) {
    modules_init();
    modules_connection_start();
    modules_map_start();
    modules_draw_3d();
    modules_draw_2d(1, 1);
    modules_services();
    modules_shutdown();
    // Weapons leads the lifetimes list but has no connection hook, so only players answers there,
    // while both answer the map start.
    EXPECT_EQ(trace, "init:camera init:players conn:players map:weapons map:players 3d:weapons 3d:players "
                     "2d:hud 2d:weapons service:sound down:players down:camera ");
}

TEST_F(Modules, ATakenEventEndsItsTrip) {
    InputEvent event{};
    EXPECT_TRUE(modules_input(event));
    // Text entry comes first and passes, the weapons pass; players takes it.
    EXPECT_EQ(trace, "in:chat in:weapons in:players ");
    // Without a table an event goes untaken and reaches no hook. TearDown clears once more after
    // this, so clearing twice in a row has to work.
    modules_clear();
    trace.clear();
    EXPECT_FALSE(modules_input(event));
    EXPECT_EQ(trace, "");
}

TEST(ModuleTable, TheProgramsTableLeavesNoHookOut) {
    EXPECT_EQ(modules_check(client_module_table()), 0);
}

TEST(ModuleTable, FaultsOfATableAreFound) {
    // The sound table is the base of the first three cases, so their faults come from the one list
    // each replaces.
    EXPECT_EQ(modules_check(table), 0);
    struct Case {
        const char* what;
        ModuleTable table;
        int faults;
    };
    // The steps without the camera, a list with a record twice, a record
    // where it has no hook; the players' other hooks stay in no list at all.
    static const Module* const without_camera[] = {&players, &late, &weapons, &debris};
    static const Module* const twice[] = {&chat, &weapons, &chat, &players};
    static const Module* const no_hook[] = {&sound};
    static const Module* const players_only[] = {&players};
    // Faults count per list, not per hook. In the third case sound stands among the 3D draws
    // without that hook, and weapons and players are missing there: 1 + 2 = 3. In the last,
    // players is missing from setup, lifetimes, steps, 3D draws and shutdown: 5, although
    // lifetimes and steps each cover two of its hooks. The other modules are in no list there and
    // add nothing.
    const Case cases[] = {
        {"hook left out",
         {setup, lifetimes, input, without_camera, draws_3d, draws_2d, services, shutdown},
         1},
        {"twice", {setup, lifetimes, twice, steps, draws_3d, draws_2d, services, shutdown}, 1},
        {"no hook there", {setup, lifetimes, input, steps, no_hook, draws_2d, services, shutdown}, 3},
        {"one list only", {.input = players_only}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(modules_check(c.table), c.faults);
    }
}
