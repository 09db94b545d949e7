// Players drawn from their KV6 parts in a real context (Xvfb, Mesa): both
// teams' colours on the team voxels, a crouched body lower than a standing
// one, the fallen body, both draw styles, and a style switch that rebuilds
// the meshes. The pictures are saved for a person to look at.
#include "core/config.h"
#include "game/gamestate.h"
#include "game/hitbox.h"
#include "game/player.h"
#include "game/playerdraw.h"
#include "gfx/matrix.h"
#include "gfx/model.h"
#include "gfx/tesselator.h"
#include "gfx/texture.h"
#include "gl_fixture.h"
#include "render/camera.h"
#include "render/world.h"
#include "shared/protocol/packets.h"

#include <gtest/gtest.h>

#include <glm/ext/matrix_transform.hpp>
#include <glm/geometric.hpp>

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

// A PPM is enough for a person to open; rows are written top first.
void save_picture(const std::vector<uint8_t>& pixels, const std::string& name) {
    std::string dir = std::string(QB_BINARY_DIR) + "/screenshots";
    mkdir(dir.c_str(), 0755);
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
}

// A cleared sky-blue picture with depth and back faces culled, the camera
// at `eye` looking at `at`, the sun from the 3D pass's direction.
void look_from(glm::vec3 eye, glm::vec3 at) {
    glViewport(0, 0, W, H);
    glClearColor(0.5f, 0.9f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    matrix_perspective(1.0f, float(W) / H, 100.0f);
    matrix_load_projection();
    matrix_view = glm::lookAt(eye, at, glm::vec3(0, 1, 0));
    matrix_model = glm::mat4(1.0f);
    matrix_upload();
    const float light[4] = {0, -1, 1, 0};
    glLightfv(GL_LIGHT0, GL_POSITION, light);
    frustum_update();
}

// Draws three players in a row in front of the camera and reads the picture.
std::vector<uint8_t> draw_scene(const GlWindow& gl, const char* name) {
    look_from(glm::vec3(0, 2.0f, 7.0f), glm::vec3(0, 1.2f, 0));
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
    save_picture(pixels, name);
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
    EXPECT_TRUE(model_has_gl_names(&empty));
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
    model_batch_begin(); // as the players' pass draws them
    for (int id = 0; id < 48; id++) {
        culled += !player_in_view(players[id]);
        player_draw(players[id], 0.0f, players[id].input_keys & INPUT_CROUCH ? 0.8f : 0.85f, false);
    }
    model_batch_end();
    std::vector<uint8_t> every = gl.read();
    GfxDrawStats drawing_every = gfx_draw_stats;
    setup();
    gfx_draw_stats = {};
    player_draw_all();
    std::vector<uint8_t> culling = gl.read();
    // Two thirds of the ring are out of sight: far fewer vertices.
    EXPECT_LT(gfx_draw_stats.vertices * 2, drawing_every.vertices)
        << gfx_draw_stats.vertices << " of " << drawing_every.vertices << " vertices";
    EXPECT_GT(culled, 20) << "most of the ring is out of sight";
    EXPECT_LT(culled, 44) << "and some of it in view";
    size_t different = 0;
    for (size_t i = 0; i < every.size(); i++) {
        different += every[i] != culling[i];
    }
    EXPECT_EQ(different, 0u) << "the picture changed";
    players_reset();
}

// The plain way of drawing a cube-style model, kept here as the reference
// the model draws must match: a body mesh and a team mesh of quads, lighting
// and the team colour's texture stage set up and taken down around each
// model, nothing left out before GL culls it.
struct PlainModel {
    GpuMesh body = {}, team = {};
    bool built = false;
};

void plain_model_draw(PlainModel* plain, Kv6Model* model, int team) {
    if (!plain->built) {
        Tesselator body, team_part;
        tesselator_create(&body, true);
        tesselator_create(&team_part, true);
        model_build_cubes(model, settings.greedy_meshing != 0, &body, &team_part);
        for (GpuMesh* mesh : {&plain->body, &plain->team}) {
            mesh->has_normals = mesh->has_colours = 1;
            gpumesh_create(mesh);
        }
        gpumesh_upload_tesselator(&plain->body, &body);
        gpumesh_upload_tesselator(&plain->team, &team_part);
        tesselator_free(&body);
        tesselator_free(&team_part);
        plain->built = true;
    }
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    glEnable(GL_NORMALIZE);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_CONSTANT);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_PREVIOUS);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_MODULATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, GL_CONSTANT);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_ALPHA, GL_PREVIOUS);
    glBindTexture(GL_TEXTURE_2D, blank_texture.name);
    if (model->recolour) {
        const float c[4] = {model->recolour_rgb[0], model->recolour_rgb[1], model->recolour_rgb[2], 1.0f};
        glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, c);
        glEnable(GL_TEXTURE_2D);
    }
    matrix_push();
    matrix_model = glm::scale(matrix_model, glm::vec3(model->scale));
    matrix_model = glm::translate(matrix_model, glm::vec3(-model->xpivot, -model->zpivot, -model->ypivot));
    matrix_upload();
    gpumesh_draw(&plain->body, GPUMESH_QUADS_INT16);
    float c[4] = {0, 0, 0, 1};
    if (team == 0 || team == 1) {
        for (int i = 0; i < 3; i++) {
            c[i] = game_state.teams[team].color[i] * 0.75f / 255.0f;
        }
    }
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, c);
    glEnable(GL_TEXTURE_2D);
    gpumesh_draw(&plain->team, GPUMESH_QUADS_INT16);
    matrix_pop();
    glBindTexture(GL_TEXTURE_2D, 0);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_NORMALIZE);
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_LIGHT0);
    glDisable(GL_LIGHTING);
}

// The players of the scene below drawn part by part the plain way, from the
// same poses the player draw builds.
void plain_players_draw(PlainModel plain[MODEL_COUNT]) {
    auto at = [&](const glm::mat4& frame, int model, int team) {
        matrix_push();
        matrix_model = frame;
        plain_model_draw(&plain[model], &models[model], team);
        matrix_pop();
    };
    for (int id = 0; id < PLAYERS_MAX; id++) {
        Player& p = players[id];
        if (!p.connected) {
            continue;
        }
        if (!p.alive) {
            glm::vec3 facing(p.orientation.x, 0.0f, p.orientation.z);
            float l = glm::length(facing);
            glm::mat4 frame = glm::translate(glm::mat4(1.0f), p.pos);
            frame = glm::rotate(frame, std::atan2(facing.x / l, facing.z / l), glm::vec3(0, 1, 0));
            model_light_at(int(std::floor(p.pos.x)), int(std::floor(p.pos.y)), int(std::floor(p.pos.z)));
            at(frame, MODEL_PLAYERDEAD, p.team);
            continue;
        }
        PlayerPose pose;
        bool crouched = p.input_keys & INPUT_CROUCH;
        player_pose_build(p, 0.0f, crouched ? POSE_HEIGHT_CROUCHED : POSE_HEIGHT_STANDING, false, &pose);
        model_light_at(int(std::floor(p.eye.x)), int(std::floor(p.eye.y)), int(std::floor(p.eye.z)));
        at(pose.head, MODEL_PLAYERHEAD, p.team);
        at(pose.torso, crouched ? MODEL_PLAYERTORSOC : MODEL_PLAYERTORSO, p.team);
        at(pose.leg[0], crouched ? MODEL_PLAYERLEGC : MODEL_PLAYERLEG, p.team);
        at(pose.leg[1], crouched ? MODEL_PLAYERLEGC : MODEL_PLAYERLEG, p.team);
        at(pose.arms, MODEL_PLAYERARMS, p.team);
        int item = player_item_model(p);
        if (item == MODEL_BLOCK) {
            for (int c = 0; c < 3; c++) {
                models[MODEL_BLOCK].recolour_rgb[c] = p.block_color[c] / 255.0f;
            }
        }
        at(glm::translate(pose.arms, PLAYER_ITEM_OFFSET), item, p.team);
    }
}

struct PictureMatch {
    size_t drawn = 0; // pixels of the reference that are not the sky
    size_t edge = 0;  // pixels that match a neighbour of the reference's pixel instead
    size_t off = 0;   // pixels that match neither
};

PictureMatch compare_pictures(const std::vector<uint8_t>& want, const std::vector<uint8_t>& got) {
    auto near = [](const uint8_t* a, const uint8_t* b) {
        return std::abs(a[0] - b[0]) <= 2 && std::abs(a[1] - b[1]) <= 2 && std::abs(a[2] - b[2]) <= 2;
    };
    PictureMatch m;
    const uint8_t* sky = want.data(); // a corner of the cleared picture
    for (int y = 0; y < H; y++) {
        for (int x = 0; x < W; x++) {
            const uint8_t* w = gl_pixel(want, W, x, y);
            const uint8_t* g = gl_pixel(got, W, x, y);
            m.drawn += memcmp(w, sky, 3) != 0;
            if (near(w, g)) {
                continue;
            }
            bool beside = false;
            for (int dy = -1; dy <= 1 && !beside; dy++) {
                for (int dx = -1; dx <= 1 && !beside; dx++) {
                    int nx = x + dx, ny = y + dy;
                    beside = nx >= 0 && ny >= 0 && nx < W && ny < H && near(gl_pixel(want, W, nx, ny), g);
                }
            }
            (beside ? m.edge : m.off)++;
        }
    }
    return m;
}

// Both teams, standing and crouched, every item (the block in its holder's
// colour), a fallen body, turned every way, seen from above, from level
// with their heads and from below: the players' draw gives the plain draw's
// picture, in vertex buffers and in display lists, with and without merged
// faces, within a level or two of lighting rounding per channel. With vertex
// buffers the players go out in one batch, moved to world space on the CPU:
// where faces of two parts lie in one plane (an arm on the torso, a hand in
// its gun) which of them shows is then decided by other rounding, so a few
// pixels there may show the other part. A second light on makes the batch
// step aside: each model is drawn by GL as before.
TEST_F(ModelGl, PlayersDrawThePictureOfThePlainModelDraw) {
    settings.voxlap_models = 0;
    bool used_buffers = gpumesh_use_buffers();
    players_reset();
    for (int id = 0; id < 12; id++) {
        float a = static_cast<float>(id) * 0.5236f;
        Player& p = players[id];
        p = body(static_cast<uint8_t>(id % 2), 0.0f, id % 3 == 1, id != 7);
        p.pos = p.eye = glm::vec3(float(id % 4) * 1.6f - 2.4f, p.eye.y, -float(id / 4) * 2.5f);
        p.orientation = p.orientation_smooth =
            glm::normalize(glm::vec3(std::sin(a), 0.3f * std::cos(a * 3), std::cos(a)));
        p.held_item = static_cast<uint8_t>(id % 4);
        p.weapon = static_cast<uint8_t>(id % 3);
        const uint8_t block[3] = {static_cast<uint8_t>(40 * id), 200, static_cast<uint8_t>(255 - 20 * id)};
        memcpy(p.block_color, block, 3);
    }
    camera.mode = CAMERA_OVERVIEW; // nobody is seen from inside
    const glm::vec3 eyes[3] = {{0.5f, 6.0f, 6.0f}, {-1.0f, 2.4f, 5.0f}, {1.0f, -1.5f, 4.0f}};
    auto setup = [](glm::vec3 eye) { look_from(eye, glm::vec3(0, 1.2f, -2.5f)); };
    // In the texture fog the batch fogs each face at its centre where GL
    // fogs each pixel: near the fog's centre (a short view distance) face by
    // face, and far from it (the game's view distance, the fog centred 40
    // blocks away, the players in 30 to 40 % of it) from each model's middle
    // and the gradient there. In the smooth fog's spotlight the batch steps
    // aside.
    float render_distance = settings.render_distance;
    for (int mode = 0; mode < 7; mode++) {
        bool buffers = mode != 1, greedy = mode == 2, second_light = mode == 3;
        bool fog = mode >= 4, smooth_fog = mode == 5, far_fog = mode == 6;
        SCOPED_TRACE(smooth_fog     ? "buffers, smooth fog"
                     : far_fog      ? "buffers, texture fog centred far away"
                     : fog          ? "buffers, texture fog"
                     : second_light ? "buffers, a second light"
                     : buffers      ? (greedy ? "buffers, merged faces" : "buffers")
                                    : "display lists");
        bool batched = buffers && !second_light && !smooth_fog;
        settings.smooth_fog = smooth_fog;
        // Near: the nearest players in a third of the fog, the farthest in half.
        settings.render_distance = far_fog ? 128.0f : 12.0f;
        gpumesh_set_use_buffers(buffers);
        settings.greedy_meshing = greedy;
        model_release_all();
        PlainModel plain[MODEL_COUNT];
        for (const glm::vec3& eye : eyes) {
            SCOPED_TRACE(eye.y);
            camera.pos = far_fog ? eye + glm::vec3(30.0f, 0.0f, 28.0f) : eye;
            setup(eye);
            if (fog) {
                fog_begin();
            }
            plain_players_draw(plain);
            std::vector<uint8_t> want = gl.read();
            setup(eye);
            if (fog) {
                fog_begin();
            }
            if (second_light) {
                glEnable(GL_LIGHT1); // black by default: the same picture
            }
            gfx_draw_stats = {};
            player_draw_all();
            glDisable(GL_LIGHT1);
            if (fog) {
                fog_end();
            }
            std::vector<uint8_t> got = gl.read();
            if (batched) {
                EXPECT_EQ(gfx_draw_stats.draw_calls, 1u) << "the players go out in one batch";
            } else {
                EXPECT_GT(gfx_draw_stats.draw_calls, 12u) << "each model is drawn by itself";
            }
            if (mode == 0 || far_fog) {
                save_picture(got,
                             std::string(far_fog ? "models_players_far_fog_view" : "models_players_view") +
                                 std::to_string(&eye - eyes) + ".ppm");
            }
            PictureMatch m = compare_pictures(want, got);
            EXPECT_GT(m.drawn, 5000u) << "the players are in the picture";
            // From below, the undersides of the arms and the torso lie in
            // one plane and fight: which is nearer is decided by rounding,
            // which the software GL does another way in a draw that needs
            // clipping, and leaving faces out changes which draws those are.
            // A few of those pixels may go to the other face; from above and
            // level the picture is the same.
            size_t allowed = batched ? m.drawn / 150 : eye.y < 0.0f ? m.drawn / 1000 : 0;
            EXPECT_LE(m.off + m.edge, allowed)
                << m.off << " pixels unlike the plain draw's by over 2 levels, " << m.edge
                << " like a neighbour's, of " << m.drawn;
        }
        for (PlainModel& m : plain) {
            gpumesh_delete(&m.body);
            gpumesh_delete(&m.team);
        }
    }
    gpumesh_set_use_buffers(used_buffers);
    settings.greedy_meshing = 0;
    settings.smooth_fog = 0;
    settings.render_distance = render_distance;
    model_release_all();
    players_reset();
}

// One model at a time no face lies in another part's plane: a model drawn in
// a batch gives the plain draw's picture within two levels per channel, but
// for a few pixels on its outline where the other rounding of the corners
// moves an edge. Every player part and item and both objectives, turned
// three ways (once seen from below) and mirrored, whose faces GL culls the
// other way round; the block in its holder's colour.
TEST_F(ModelGl, EachModelInABatchDrawsThePlainPicture) {
    settings.voxlap_models = 0;
    settings.greedy_meshing = 0;
    bool used_buffers = gpumesh_use_buffers();
    gpumesh_set_use_buffers(true);
    model_release_all();
    PlainModel plain[MODEL_COUNT];
    auto setup = [] {
        look_from(glm::vec3(0.3f, 1.0f, 2.2f), glm::vec3(0, 0.4f, 0));
        model_light_at(-1, -1, -1);
    };
    const glm::mat4 at = glm::translate(glm::mat4(1.0f), glm::vec3(0, 0.4f, 0));
    const glm::mat4 frames[4] = {
        glm::rotate(at, 0.7f, glm::vec3(0, 1, 0)),
        glm::rotate(glm::rotate(at, 2.5f, glm::vec3(0, 1, 0)), 1.9f, glm::vec3(1, 0, 0)),
        glm::rotate(at, -1.2f, glm::normalize(glm::vec3(0.3f, 1, 0.2f))),
        glm::scale(glm::rotate(at, 0.4f, glm::vec3(0, 1, 0)), glm::vec3(-1, 1, 1)),
    };
    const float block[3] = {0.2f, 0.8f, 0.5f};
    memcpy(models[MODEL_BLOCK].recolour_rgb, block, sizeof block);
    for (int model = MODEL_PLAYERDEAD; model <= MODEL_GRENADE; model++) {
        for (int f = 0; f < 4; f++) {
            SCOPED_TRACE("model " + std::to_string(model) + ", frame " + std::to_string(f));
            int team = (model + f) % 2;
            setup();
            matrix_model = frames[f];
            plain_model_draw(&plain[model], &models[model], team);
            std::vector<uint8_t> want = gl.read();
            setup();
            matrix_model = frames[f];
            gfx_draw_stats = {};
            model_batch_begin();
            model_draw(&models[model], team);
            model_batch_end();
            std::vector<uint8_t> got = gl.read();
            EXPECT_EQ(gfx_draw_stats.draw_calls, 1u);
            PictureMatch m = compare_pictures(want, got);
            EXPECT_GT(m.drawn, 300u) << "the model is in the picture";
            EXPECT_EQ(m.off, 0u) << "pixels unlike the plain draw's, of " << m.drawn;
            EXPECT_LE(m.edge, m.drawn / 200 + 2) << "pixels moved to a neighbour's place, of " << m.drawn;
        }
    }
    for (PlainModel& m : plain) {
        gpumesh_delete(&m.body);
        gpumesh_delete(&m.team);
    }
    gpumesh_set_use_buffers(used_buffers);
    model_release_all();
}

} // namespace
