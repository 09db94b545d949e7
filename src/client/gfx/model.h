// KV6 voxel models: the file reader, the size check of a model's slot, and the
// two draw styles (lit cubes with face factors and optional greedy merging, or
// one screen-facing point per voxel). Black voxels (colour 0) are the team
// part and take a team colour when drawn; a recolour model (the held block)
// takes the caller's colour everywhere.
//
// The reader is pure code: every size, count and offset of a file is checked
// against the file before it is used, and a malformed file leaves the model
// empty (it then draws nothing). The GL meshes are built on the first draw,
// on the main thread, and rebuilt after model_release_gl.
#pragma once

#include "gfx/tesselator.h"

#include <cstddef>
#include <cstdint>

struct Kv6Voxel {
    uint16_t x, y;   // file x and y
    uint16_t up;     // zsiz - 1 - zpos: height from the bottom
    uint8_t vis;     // visible faces: bit 0 -x, 1 +x, 2 -y, 3 +y, 4 top, 5 bottom
    uint32_t colour; // red bits 16-23, green 8-15, blue 0-7, the normal index in 24-31
};

// The cube style's mesh: every quad of the model in one buffer (or, with
// display lists, one list per range), sorted by part (body, then team) and
// within a part by face direction, so that a draw can leave out the faces of
// a direction that all turn away from the eye. plane_min and plane_max are
// the lowest and highest coordinate (voxel units, along the face's axis) of
// the planes the direction's quads lie in.
constexpr int MODEL_PARTS = 2; // 0 body, 1 team
struct ModelFaces {
    unsigned int buffer;    // vertex-buffer name (buffer mode)
    unsigned int list_base; // first of MODEL_PARTS x 6 display lists (display-list mode)
    uint32_t first[MODEL_PARTS][6], count[MODEL_PARTS][6]; // vertex ranges per part and face
    int16_t plane_min[6], plane_max[6];
    uint32_t vertex_count;
    // The buffer's quads kept in memory (buffer mode): a model batch moves,
    // lights and colours them itself.
    Tesselator quads;
    // Per quad of `quads`, the index of its normal in `normals` (the model's
    // distinct normals, at most 256): a batch lights each normal once per
    // draw instead of once per quad.
    uint8_t* quad_normal;
    int8_t (*normals)[3];
    uint32_t normal_count;
};

struct Kv6Model {
    uint16_t xsiz, ysiz, zsiz;
    float xpivot, ypivot;
    float zpivot; // counted from the top: zsiz - the file's pivot
    uint8_t uploaded;
    uint8_t recolour; // the held block: drawn wholly in recolour_rgb
    GpuMesh body;
    GpuMesh team;
    uint32_t voxel_count;
    Kv6Voxel* voxels;
    float scale;
    float recolour_rgb[3]; // 0..1, set by the caller before drawing a recolour model
    uint8_t points;        // the meshes hold points (the other style's are rebuilt)
    ModelFaces faces;      // the cube style's mesh (body and team above hold the points)
};

// Most voxels a model may hold and the largest side, far above any model the
// game ships (a bound on what a file can make us allocate).
constexpr uint32_t KV6_MAX_VOXELS = 1u << 20;
constexpr uint32_t KV6_MAX_SIDE = 1024;

// Reads a model from the bytes of a KV6 file. False (with an ERROR line naming
// `source`) leaves the model empty: wrong magic ("Data not in kv6 format"),
// sizes beyond the bounds, or counts and column lengths that do not match the
// file.
bool kv6_parse(Kv6Model* model, const uint8_t* data, size_t length, float scale, const char* source);
// Loads the file (a missing file ends the program, as every resource does).
bool kv6_load(Kv6Model* model, const char* path, float scale);
// Frees the voxels and the GL meshes; the record is empty afterwards.
void kv6_free(Kv6Model* model);

// A model larger than its slot ("Model dimensions too large") keeps its
// record but draws nothing. Returns whether it fits.
bool model_check_size(Kv6Model* model, float limit);

// The drawing normal of a normal index, as three signed bytes.
void kv6_normal(uint8_t index, int8_t out[3]);

// Fills the two tesselators of the cube style: body voxels in their own colour
// (white for a recolour model), team voxels white, each face shaded by its
// face factor; with `greedy`, equal neighbouring faces merge into one quad.
// The tesselators must be created with normals (16-bit vertices).
void model_build_cubes(const Kv6Model* model, bool greedy, Tesselator* body, Tesselator* team);

// Fills `faces` ranges and planes and the quads of the cube style sorted by
// part and face direction into `out` (created with normals, 16-bit): the same
// quads model_build_cubes makes, in another order.
void model_build_faces(const Kv6Model* model, bool greedy, Tesselator* out, ModelFaces* faces);
// Which face directions (bit per CubeFace) of a model drawn with the given
// model-view and projection matrices (column-major, as GL takes them) can
// turn towards the eye: the others are back faces everywhere and culling
// would drop them. All six unless the projection is a perspective one.
// `flip`: the winding seen on screen is reversed (front faces clockwise or
// front faces culled instead of back ones).
unsigned model_facing_faces(const ModelFaces* faces, const float modelview[16], const float projection[16],
                            bool flip);

// Draws at the current matrix_model. team 0 and 1 are those teams' colours
// (model_team_colors), any other value draws the team part black.
void model_draw(Kv6Model* model, int team);
// A model batch collects the cube-style models drawn until it ends and draws
// them in one call: each model's front-facing quads are moved to world space,
// lit as GL's lighting would light them (the scene's ambient and light 0, a
// light at infinity, as the 3D pass sets it) and given their part's colour on
// the CPU, once per face; GL draws them unlit, in one call (on a software GL
// its lighting of every vertex and the state changes between models cost
// more than that). When texture unit 1 holds the world's fog gradient, each
// face is fogged at its centre and the batch draws with the unit off (GL
// would fog each pixel from the unit's texture, whose coordinates and lookup
// cost a software GL more than the CPU's work; over a face the fog changes by
// less than a level at the game's view distance). The picture is the one
// model_draw makes, up to rounding (where faces of two parts lie in one plane,
// which shows may change). Where the GL state is not one the batch can light
// (another light on, a spotlight, shininess, lighting or texturing left on by
// the caller, display-list mode) or a model is drawn as points, model_draw
// draws at once as without a batch. The culling state and the view matrix
// (matrix_view) must not change before the batch ends; the batch ends with
// the model-view matrix at matrix_view. fog_in_colours false leaves the fog
// to GL: for a batch of a few models, turning the fog's unit off and on again
// costs more than GL's fog of them.
void model_batch_begin(bool fog_in_colours = true);
void model_batch_end();

// Whether the model has its GL names (after the first draw).
bool model_has_gl_names(const Kv6Model* model);
// Drops both meshes so the next draw builds them again (after the
// voxlap_models or force_displaylist setting changed).
void model_release_gl(Kv6Model* model);

// The colours of the two teams for the team part (red, green, blue bytes); the
// program points this at the game state's team colours.
extern const uint8_t (*model_team_colors)[3];
// Whether the 3D pass has fog set up (the point shader fades with distance).
extern bool model_fog_active;
// The fog colour and camera position the point shader uses.
extern float model_fog_rgb[3];
extern float model_camera[3];

// The models loaded at start-up.
enum ModelId {
    MODEL_PLAYERDEAD,
    MODEL_PLAYERHEAD,
    MODEL_PLAYERTORSO,
    MODEL_PLAYERTORSOC,
    MODEL_PLAYERARMS,
    MODEL_PLAYERLEG,
    MODEL_PLAYERLEGC,
    MODEL_INTEL,
    MODEL_CP,
    MODEL_SEMI,
    MODEL_SMG,
    MODEL_SHOTGUN,
    MODEL_SPADE,
    MODEL_BLOCK,
    MODEL_GRENADE,
    MODEL_SEMITRACER,
    MODEL_SMGTRACER,
    MODEL_SHOTGUNTRACER,
    MODEL_SEMICASING,
    MODEL_SMGCASING,
    MODEL_SHOTGUNCASING,
    MODEL_COUNT,
};

struct ModelSlot {
    const char* path;
    float scale;
    float limit; // 0: the size is not checked
};
extern const ModelSlot model_slots[MODEL_COUNT];
extern Kv6Model models[MODEL_COUNT];

// Loads every model of the table and checks the sizes of those with a limit;
// the held block is marked for recolouring.
void model_load_all();
// model_release_gl for every model (the settings hook calls it).
void model_release_all();
