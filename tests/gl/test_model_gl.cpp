// Players drawn from their KV6 parts in a real context (Xvfb, Mesa): both
// teams' colours on the team voxels, a crouched body lower than a standing
// one, the fallen body, both draw styles, and a style switch that rebuilds
// the meshes. The pictures are saved for a person to look at.
#include "core/config.h"
#include "game/gamestate.h"
#include "game/player.h"
#include "game/playerdraw.h"
#include "gfx/matrix.h"
#include "gfx/model.h"
#include "gfx/tesselator.h"
#include "gfx/texture.h"
#include "gl_fixture.h"
#include "render/camera.h"
#include "shared/protocol/packets.h"

#include <gtest/gtest.h>

#include <glm/ext/matrix_transform.hpp>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int W = 640, H = 480;

class ModelGl : public ::testing::Test {
  protected:
    static GlWindow gl;
    static void SetUpTestSuite() {
        ASSERT_EQ(chdir(QB_RUN_DIR), 0);
        ASSERT_TRUE(gl.open(W, H));
        settings_defaults(settings);
        gpumesh_init();
        texture_init_world();
        player_draw_init();
        // Team 0 pure blue, team 1 pure red: easy to tell apart on screen.
        const uint8_t colours[2][3] = {{0, 0, 255}, {255, 0, 0}};
        for (int t = 0; t < 2; t++) {
            memcpy(game_state.teams[t].color, colours[t], 3);
        }
    }
    static void TearDownTestSuite() {
        model_release_all();
        gl.close();
    }
};
GlWindow ModelGl::gl;

Player body(uint8_t team, float x, bool crouched, bool alive) {
    Player p = {};
    p.connected = 1;
    p.alive = alive;
    p.team = team;
    p.held_item = TOOL_GUN;
    p.weapon = WEAPON_RIFLE;
    // A dead body lies where its fall ended, on the ground.
    p.pos = p.eye = glm::vec3(x, !alive ? 0.2f : crouched ? 1.1f : 2.0f, 0.0f);
    p.orientation = p.orientation_smooth = glm::vec3(0, 0, 1); // toward the camera
    p.input_keys = crouched ? INPUT_CROUCH : 0;
    return p;
}

// Draws three players in a row in front of the camera and reads the picture.
std::vector<uint8_t> draw_scene(const GlWindow& gl, const char* name) {
    glViewport(0, 0, W, H);
    glClearColor(0.5f, 0.9f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    matrix_perspective(1.0f, float(W) / H, 100.0f);
    matrix_load_projection();
    matrix_view = glm::lookAt(glm::vec3(0, 2.0f, 7.0f), glm::vec3(0, 1.2f, 0), glm::vec3(0, 1, 0));
    matrix_model = glm::mat4(1.0f);
    const float light[4] = {0, -1, 1, 0};
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(&matrix_view[0][0]);
    glLightfv(GL_LIGHT0, GL_POSITION, light);
    const float level[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    glLightfv(GL_LIGHT0, GL_AMBIENT, level);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, level);
    Player standing = body(TEAM_1, -2.0f, false, true);
    Player crouched = body(TEAM_2, 0.0f, true, true);
    Player dead = body(TEAM_2, 2.0f, false, false);
    for (Player* p : {&standing, &crouched, &dead}) {
        player_draw(*p, 0.0f, p->input_keys & INPUT_CROUCH ? 0.8f : 0.85f, false);
    }
    std::vector<uint8_t> pixels = gl.read();
    std::string dir = std::string(QB_BINARY_DIR) + "/screenshots";
    mkdir(dir.c_str(), 0755);
    // A PPM is enough for a person to open; rows are written top first.
    FILE* f = fopen((dir + "/" + name).c_str(), "wb");
    if (f) {
        fprintf(f, "P6\n%d %d\n255\n", W, H);
        for (int y = H - 1; y >= 0; y--) {
            for (int x = 0; x < W; x++) {
                fwrite(gl_pixel(pixels, W, x, y), 1, 3, f);
            }
        }
        fclose(f);
    }
    return pixels;
}

struct Extent {
    int count = 0, top = -1, bottom = H;
};

// Team pixels in a column band: mostly blue (team 0) or mostly red (team 1).
Extent team_pixels(const std::vector<uint8_t>& p, int x0, int x1, bool blue) {
    Extent e;
    for (int y = 0; y < H; y++) {
        for (int x = x0; x < x1; x++) {
            const uint8_t* c = gl_pixel(p, W, x, y);
            int main = blue ? c[2] : c[0], other = blue ? c[0] : c[2];
            if (main > 40 && main > 3 * (other + 1) && main > 3 * (c[1] + 1)) {
                e.count++;
                e.top = std::max(e.top, y);
                e.bottom = std::min(e.bottom, y);
            }
        }
    }
    return e;
}

TEST_F(ModelGl, PlayersShowTheirTeamColoursStandingCrouchedAndDead) {
    for (int style = 0; style < 2; style++) {
        SCOPED_TRACE(style ? "points" : "cubes");
        settings.voxlap_models = style;
        std::vector<uint8_t> p = draw_scene(gl, style ? "models_points.ppm" : "models_cubes.ppm");
        // Bands of the three bodies (left, middle, right); the left one's
        // arms reach toward the camera and so, in perspective, further left.
        Extent standing = team_pixels(p, 0, 250, true);
        Extent crouched = team_pixels(p, 260, 400, false);
        Extent dead = team_pixels(p, 400, W, false);
        EXPECT_GT(standing.count, 200);
        EXPECT_GT(crouched.count, 200);
        EXPECT_GT(dead.count, 50);
        // No blue on the red team's side, no red on the blue one's.
        EXPECT_EQ(team_pixels(p, 260, W, true).count, 0);
        EXPECT_EQ(team_pixels(p, 0, 250, false).count, 0);
        // The crouched body's team part ends lower than the standing one's,
        // and the fallen body lies lowest.
        EXPECT_LT(crouched.top, standing.top);
        EXPECT_LT(dead.top, crouched.top);
        // The style switch rebuilt the meshes in the other style.
        EXPECT_EQ(models[MODEL_PLAYERHEAD].points, style);
    }
    settings.voxlap_models = 0;
}

TEST_F(ModelGl, AnEmptyModelDrawsNothingButGetsItsNames) {
    Kv6Model empty = {};
    empty.scale = 0.1f;
    gl.begin_2d();
    model_draw(&empty, 0);
    EXPECT_TRUE(empty.uploaded);
    EXPECT_TRUE(empty.body.list != 0 || empty.body.buffer != 0);
    std::vector<uint8_t> p = gl.read();
    int lit = 0;
    for (size_t i = 0; i < p.size(); i += 4) {
        lit += p[i] | p[i + 1] | p[i + 2];
    }
    EXPECT_EQ(lit, 0);
    kv6_free(&empty);
}

// Players wholly outside the view are not drawn, and the picture is the one
// every player drawn gives: a ring of 48 around the camera, some in view,
// some beside the edges with their guns reaching in, most out of sight.
TEST_F(ModelGl, PlayersOutOfViewAreLeftOutWithoutChangingThePicture) {
    settings.voxlap_models = 0;
    auto setup = [] {
        glViewport(0, 0, W, H);
        glClearColor(0.5f, 0.9f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        matrix_perspective(1.0f, float(W) / H, 100.0f);
        matrix_load_projection();
        matrix_view = glm::lookAt(glm::vec3(0, 2.0f, 0), glm::vec3(0, 1.8f, -1), glm::vec3(0, 1, 0));
        matrix_model = glm::mat4(1.0f);
        frustum_update();
    };
    players_reset();
    for (int id = 0; id < 48; id++) {
        float a = static_cast<float>(id) * 0.1309f, r = 4.0f + static_cast<float>(id % 3) * 3.0f;
        Player& p = players[id];
        p = body(static_cast<uint8_t>(id % 2), 0.0f, id % 5 == 0, id % 7 != 0);
        p.pos = p.eye = glm::vec3(r * std::sin(a), p.eye.y, -r * std::cos(a));
        p.orientation = p.orientation_smooth = glm::normalize(glm::vec3(std::cos(a), 0.0f, std::sin(a)));
    }
    camera.mode = CAMERA_OVERVIEW; // nobody is seen from inside
    setup();
    int culled = 0;
    gfx_draw_stats = {};
    for (int id = 0; id < 48; id++) {
        culled += !player_in_view(players[id]);
        player_draw(players[id], 0.0f, players[id].input_keys & INPUT_CROUCH ? 0.8f : 0.85f, false);
    }
    std::vector<uint8_t> every = gl.read();
    GfxDrawStats drawing_every = gfx_draw_stats;
    setup();
    gfx_draw_stats = {};
    player_draw_all();
    std::vector<uint8_t> culling = gl.read();
    // Two thirds of the ring are out of sight: far fewer draws.
    EXPECT_LT(gfx_draw_stats.draw_calls * 2, drawing_every.draw_calls)
        << gfx_draw_stats.draw_calls << " of " << drawing_every.draw_calls << " draws";
    EXPECT_GT(culled, 20) << "most of the ring is out of sight";
    EXPECT_LT(culled, 44) << "and some of it in view";
    size_t different = 0;
    for (size_t i = 0; i < every.size(); i++) {
        different += every[i] != culling[i];
    }
    EXPECT_EQ(different, 0u) << "the picture changed";
    players_reset();
}

} // namespace
