#include "core/input.h"
#include "core/modules.h"
#include "core/tick.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string trace;

void note(const char* what) {
    trace += what;
    trace += ' ';
}

// Records registered out of order on purpose: the table, not the
// registration, decides when each runs.
const Module camera = {"camera",
                       ORDER_CAMERA,
                       [] { note("init:camera"); },
                       nullptr,
                       nullptr,
                       [](float) { note("sub:camera"); },
                       nullptr,
                       nullptr,
                       nullptr,
                       [] { note("down:camera"); }};
const Module players = {"players",
                        ORDER_PLAYERS,
                        [] { note("init:players"); },
                        [] { note("map:players"); },
                        [] { note("fixed:players"); },
                        [](float) { note("sub:players"); },
                        [] { note("3d:players"); },
                        nullptr,
                        [](const InputEvent&) {
                            note("in:players");
                            return true;
                        },
                        [] { note("down:players"); }};
const Module debris = {"debris", ORDER_DEBRIS, nullptr, nullptr, nullptr, [](float) { note("sub:debris"); }};
const Module weapons = {"weapons",
                        ORDER_WEAPONS,
                        nullptr,
                        [] { note("map:weapons"); },
                        [] { note("fixed:weapons"); },
                        [](float) { note("sub:weapons"); },
                        [] { note("3d:weapons"); },
                        [](float, float) { note("2d:weapons"); },
                        [](const InputEvent&) {
                            note("in:weapons");
                            return false;
                        }};
const Module chat = {
    "chat", ORDER_TEXT_ENTRY, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, [](const InputEvent&) {
        note("in:chat");
        return false;
    }};
const Module hud = {"hud",   ORDER_HUD, nullptr, nullptr,
                    nullptr, nullptr,   nullptr, [](float, float) { note("2d:hud"); }};
// Same order as players, registered later: runs after it.
const Module players_late = {"players-late", ORDER_PLAYERS, nullptr, nullptr, [] { note("fixed:late"); }};

class Modules : public testing::Test {
  protected:
    void SetUp() override {
        modules_clear();
        for (const Module* m : {&hud, &camera, &debris, &players, &chat, &weapons, &players_late}) {
            modules_register(m);
        }
        trace.clear();
    }
    void TearDown() override { modules_clear(); }
};

} // namespace

TEST_F(Modules, StepsRunInTheStatedOrderWhateverTheRegistrationOrder) {
    FrameTiming timing = {0.0, 0.0f, 0.0f, 0};
    FrameSteps ran = tick_run(timing, 1.0f / 60.0f + 1e-4f);
    EXPECT_EQ(ran.fixed_steps, 1);
    EXPECT_EQ(ran.sub_steps, 1);
    EXPECT_EQ(trace, "fixed:players fixed:late fixed:weapons "
                     "sub:players sub:weapons sub:debris sub:camera ");
}

TEST_F(Modules, EveryTraversalFollowsTheTable) {
    modules_init();
    modules_map_start();
    modules_draw_3d();
    modules_draw_2d(1, 1);
    modules_shutdown();
    EXPECT_EQ(trace, "init:players init:camera map:players map:weapons 3d:players 3d:weapons "
                     "2d:weapons 2d:hud down:camera down:players ");
}

TEST_F(Modules, ATakenEventEndsItsTrip) {
    InputEvent event{};
    EXPECT_TRUE(modules_input(event));
    // Text entry comes first and passes; players takes it; weapons never sees it.
    EXPECT_EQ(trace, "in:chat in:players ");
}

TEST_F(Modules, DuplicatesAndOverflowAreRefused) {
    modules_register(&camera);
    EXPECT_EQ(modules_count(), 7);
    static Module filler[MODULES_MAX];
    for (Module& m : filler) {
        m = {"filler", ORDER_SERVICES};
        modules_register(&m);
    }
    EXPECT_EQ(modules_count(), MODULES_MAX);
    EXPECT_EQ(modules_at(0), &chat);
    EXPECT_EQ(modules_at(MODULES_MAX - 1)->order, ORDER_SERVICES);
    EXPECT_EQ(modules_at(MODULES_MAX), nullptr);
}
