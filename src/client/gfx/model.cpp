// KV6 models: reading, size checks, the cube and point meshes and their draws
// (see model.h).
#include "gfx/model.h"

#include "core/config.h"
#include "gfx/matrix.h"
#include "gfx/texture.h"
#include "shared/file.h"
#include "shared/log.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include <glm/ext/matrix_transform.hpp>
#include <glm/geometric.hpp>

const uint8_t (*model_team_colors)[3] = nullptr;
bool model_fog_active = false;
float model_fog_rgb[3] = {0.5f, 0.9098f, 1.0f};
float model_camera[3] = {};

const ModelSlot model_slots[MODEL_COUNT] = {
    {"kv6/playerdead.kv6", 0.1f, 0.0f},
    {"kv6/playerhead.kv6", 0.1f, 1.2f},
    {"kv6/playertorso.kv6", 0.1f, 1.8f},
    {"kv6/playertorsoc.kv6", 0.1f, 1.6f},
    {"kv6/playerarms.kv6", 0.1f, 2.0f},
    {"kv6/playerleg.kv6", 0.1f, 2.0f},
    {"kv6/playerlegc.kv6", 0.1f, 1.6f},
    {"kv6/intel.kv6", 0.2f, 0.0f},
    {"kv6/cp.kv6", 0.278f, 0.0f},
    {"kv6/semi.kv6", 0.05f, 2.25f},
    {"kv6/smg.kv6", 0.05f, 2.25f},
    {"kv6/shotgun.kv6", 0.05f, 2.25f},
    {"kv6/spade.kv6", 0.05f, 2.25f},
    {"kv6/block.kv6", 0.05f, 2.25f},
    {"kv6/grenade.kv6", 0.05f, 2.25f},
    {"kv6/semitracer.kv6", 0.05f, 0.0f},
    {"kv6/smgtracer.kv6", 0.05f, 0.0f},
    {"kv6/shotguntracer.kv6", 0.05f, 0.0f},
    {"kv6/semicasing.kv6", 0.0125f, 0.0f},
    {"kv6/smgcasing.kv6", 0.0125f, 0.0f},
    {"kv6/shotguncasing.kv6", 0.0125f, 0.0f},
};
Kv6Model models[MODEL_COUNT];

namespace {

constexpr size_t HEAD_BYTES = 32;
constexpr size_t VOXEL_BYTES = 8;

uint32_t read_u32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t read_u16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
float read_f32(const uint8_t* p) {
    float f;
    memcpy(&f, p, sizeof f);
    return f;
}

void clear(Kv6Model* model) {
    free(model->voxels);
    GpuMesh body = model->body, team = model->team;
    ModelFaces faces = model->faces;
    memset(model, 0, sizeof *model);
    model->body = body; // GL names stay with the record until released
    model->team = team;
    model->faces = faces;
}

bool fail(Kv6Model* model, const char* source, const char* why) {
    log_error("%s: %s", source, why);
    clear(model);
    return false;
}

// Face bits in emission order, their drawing face, the shade factor, and the
// two axes (file x, y, up) a greedy quad grows along.
struct FaceInfo {
    uint8_t bit;
    int face;
    float factor;
    int grow1[3];
    int grow2[3];
};
constexpr FaceInfo FACES[6] = {
    {0x10, FACE_POS_Y, 1.0f, {1, 0, 0}, {0, 1, 0}},  // top: over x, then y
    {0x20, FACE_NEG_Y, 0.6f, {1, 0, 0}, {0, 1, 0}},  // bottom
    {0x04, FACE_NEG_Z, 0.95f, {1, 0, 0}, {0, 0, 1}}, // file -y: over x, then up
    {0x08, FACE_POS_Z, 0.9f, {1, 0, 0}, {0, 0, 1}},  // file +y
    {0x01, FACE_NEG_X, 0.85f, {0, 1, 0}, {0, 0, 1}}, // -x: over y, then up
    {0x02, FACE_POS_X, 0.8f, {0, 1, 0}, {0, 0, 1}},  // +x
};

// Dense lookup of voxel indices by (x, y, up) for greedy merging; empty when
// the model is too large for one (then every face is its own quad).
struct VoxelGrid {
    std::vector<int32_t> index;
    int xs = 0, ys = 0, zs = 0;
    int at(int x, int y, int u) const {
        if (x < 0 || y < 0 || u < 0 || x >= xs || y >= ys || u >= zs) {
            return -1;
        }
        return index[(static_cast<size_t>(x) * ys + y) * zs + u];
    }
};

constexpr size_t GREEDY_GRID_MAX = 1u << 24;

// One face quad in voxel units with its shaded colour and its normal.
struct FaceQuad {
    int16_t v[12];
    uint32_t colour;
    int8_t normal[3];
};

FaceQuad face_quad(const Kv6Model* model, const Kv6Voxel& v, const FaceInfo& f, const int extent[3]) {
    FaceQuad q;
    uint32_t rgb = v.colour & 0xFFFFFF;
    bool team = rgb == 0;
    uint32_t r = 255, g = 255, b = 255;
    if (!team && !model->recolour) {
        r = (rgb >> 16) & 0xFF;
        g = (rgb >> 8) & 0xFF;
        b = rgb & 0xFF;
    }
    q.colour = tesselator_rgba(static_cast<uint32_t>(r * f.factor), static_cast<uint32_t>(g * f.factor),
                               static_cast<uint32_t>(b * f.factor), 255);
    kv6_normal(static_cast<uint8_t>(v.colour >> 24), q.normal);
    // Drawing axes: x = file x, y = up, z = file y.
    const int origin[3] = {v.x, v.up, v.y};
    const int size[3] = {extent[0], extent[2], extent[1]};
    for (int corner = 0; corner < 4; corner++) {
        for (int axis = 0; axis < 3; axis++) {
            q.v[corner * 3 + axis] =
                static_cast<int16_t>(origin[axis] + CUBE_FACE_CORNERS[f.face][corner][axis] * size[axis]);
        }
    }
    return q;
}

void add_face_quad(Tesselator* t, const FaceQuad& q) {
    tesselator_set_colour(t, q.colour);
    tesselator_set_normal(t, q.normal[0], q.normal[1], q.normal[2]);
    tesselator_add_quad(t, q.v);
}

// The axis (drawing x, y, z) a face lies across, and whether it faces the
// positive side.
int face_axis(int face) {
    return face / 2;
}
bool face_positive(int face) {
    return face % 2 == 1;
}

// Calls emit(part, face info, quad) for every face of the cube style, voxel by
// voxel in file order and, within a voxel, in FACES order; part 1 is the team
// part (black voxels).
template <typename Emit>
void emit_cube_faces(const Kv6Model* model, bool greedy, Emit emit) {
    VoxelGrid grid;
    size_t cells = size_t(model->xsiz) * model->ysiz * model->zsiz;
    if (greedy && cells > 0 && cells <= GREEDY_GRID_MAX) {
        grid.xs = model->xsiz;
        grid.ys = model->ysiz;
        grid.zs = model->zsiz;
        grid.index.assign(cells, -1);
        for (uint32_t i = 0; i < model->voxel_count; i++) {
            const Kv6Voxel& v = model->voxels[i];
            grid.index[(size_t(v.x) * grid.ys + v.y) * grid.zs + v.up] = static_cast<int32_t>(i);
        }
    } else {
        greedy = false;
    }
    // One used bit per face per voxel.
    std::vector<uint8_t> used(greedy ? model->voxel_count : 0, 0);
    for (uint32_t i = 0; i < model->voxel_count; i++) {
        const Kv6Voxel& v = model->voxels[i];
        int part = (v.colour & 0xFFFFFF) == 0 ? 1 : 0;
        for (const FaceInfo& f : FACES) {
            if (!(v.vis & f.bit)) {
                continue;
            }
            int extent[3] = {1, 1, 1}; // file x, y, up
            if (greedy) {
                if (used[i] & f.bit) {
                    continue;
                }
                auto joins = [&](int x, int y, int u) {
                    int j = grid.at(x, y, u);
                    if (j < 0) {
                        return false;
                    }
                    const Kv6Voxel& w = model->voxels[j];
                    return (w.vis & f.bit) && ((w.colour ^ v.colour) & 0xFFFFFF) == 0 && !(used[j] & f.bit);
                };
                const int* a = f.grow1;
                const int* b = f.grow2;
                int n1 = 1;
                while (joins(v.x + a[0] * n1, v.y + a[1] * n1, v.up + a[2] * n1)) {
                    used[grid.at(v.x + a[0] * n1, v.y + a[1] * n1, v.up + a[2] * n1)] |= f.bit;
                    n1++;
                }
                int n2 = 1;
                while (true) {
                    bool row = true;
                    for (int k = 0; k < n1 && row; k++) {
                        row = joins(v.x + a[0] * k + b[0] * n2, v.y + a[1] * k + b[1] * n2,
                                    v.up + a[2] * k + b[2] * n2);
                    }
                    if (!row) {
                        break;
                    }
                    for (int k = 0; k < n1; k++) {
                        used[grid.at(v.x + a[0] * k + b[0] * n2, v.y + a[1] * k + b[1] * n2,
                                     v.up + a[2] * k + b[2] * n2)] |= f.bit;
                    }
                    n2++;
                }
                used[i] |= f.bit;
                for (int axis = 0; axis < 3; axis++) {
                    extent[axis] = 1 + a[axis] * (n1 - 1) + b[axis] * (n2 - 1);
                }
            }
            emit(part, f, face_quad(model, v, f, extent));
        }
    }
}

GLuint point_program = 0;
bool point_program_tried = false;

const char* const POINT_VERTEX_SHADER =
    "uniform float size;\nuniform vec3 fog;\nuniform vec3 camera;\nuniform mat4 model;\nuniform float "
    "dist_factor;\nvoid main(void) {\n\tgl_Position = gl_ModelViewProjectionMatrix*gl_Vertex;\n\tfloat dist "
    "= "
    "length((model*gl_Vertex).xz-camera.xz)*dist_factor;\n\tvec3 N = "
    "normalize(model*vec4(gl_Normal,0)).xyz;\n\tvec3 L = normalize(vec3(0,-1,1));\n\tfloat d = "
    "clamp(dot(N,L),0.0,1.0)*0.5+0.5;\n\tgl_FrontColor = "
    "mix(vec4(d,d,d,1.0)*gl_Color,vec4(fog,1.0),min(dist,1.0));\n\tgl_PointSize = size/gl_Position.w;\n}\n";
const char* const POINT_FRAGMENT_SHADER = "void main(void) {\n\tgl_FragColor = gl_Color;\n}\n";

bool shaders_available() {
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    return version != nullptr && atoi(version) > 1 && glCreateProgram != nullptr;
}

void compile_point_program() {
    point_program_tried = true;
    if (!shaders_available()) {
        return;
    }
    GLuint vs = glCreateShader(GL_VERTEX_SHADER);
    GLuint fs = glCreateShader(GL_FRAGMENT_SHADER);
    glShaderSource(vs, 1, &POINT_VERTEX_SHADER, nullptr);
    glShaderSource(fs, 1, &POINT_FRAGMENT_SHADER, nullptr);
    glCompileShader(vs);
    glCompileShader(fs);
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        char text[512] = "";
        glGetProgramInfoLog(program, sizeof text, nullptr, text);
        log_error("model point shader did not link: %s", text);
        glDeleteProgram(program);
        return;
    }
    point_program = program;
}

void team_rgb(int team, float out[3]) {
    out[0] = out[1] = out[2] = 0.0f;
    if ((team == 0 || team == 1) && model_team_colors != nullptr) {
        for (int i = 0; i < 3; i++) {
            out[i] = model_team_colors[team][i] * 0.75f / 255.0f;
        }
    }
}

void build_points(Kv6Model* model) {
    std::vector<float> body_vertices, team_vertices;
    std::vector<int8_t> body_normals, team_normals;
    std::vector<uint8_t> body_colours;
    for (uint32_t i = 0; i < model->voxel_count; i++) {
        const Kv6Voxel& v = model->voxels[i];
        float p[3] = {(v.x - model->xpivot + 0.5f) * model->scale,
                      (v.up - model->zpivot + 0.5f) * model->scale,
                      (v.y - model->ypivot + 0.5f) * model->scale};
        int8_t n[3];
        kv6_normal(static_cast<uint8_t>(v.colour >> 24), n);
        bool team = (v.colour & 0xFFFFFF) == 0;
        auto& vertices = team ? team_vertices : body_vertices;
        auto& normals = team ? team_normals : body_normals;
        vertices.insert(vertices.end(), p, p + 3);
        normals.insert(normals.end(), n, n + 3);
        if (!team && !model->recolour) {
            const uint8_t c[4] = {static_cast<uint8_t>(v.colour >> 16), static_cast<uint8_t>(v.colour >> 8),
                                  static_cast<uint8_t>(v.colour), 255};
            body_colours.insert(body_colours.end(), c, c + 4);
        }
    }
    model->body.has_normals = model->team.has_normals = 1;
    model->body.has_colours = !model->recolour;
    model->team.has_colours = 0;
    gpumesh_create(&model->body);
    gpumesh_create(&model->team);
    gpumesh_upload(&model->body, static_cast<uint32_t>(body_vertices.size() / 3), GPUMESH_POINTS_FLOAT,
                   body_colours.data(), body_vertices.data(), body_normals.data());
    gpumesh_upload(&model->team, static_cast<uint32_t>(team_vertices.size() / 3), GPUMESH_POINTS_FLOAT,
                   nullptr, team_vertices.data(), team_normals.data());
}

// Gives every quad of faces->quads the index of its normal among the
// model's distinct normals (a model's normals come from the 256 of the
// format, so there are at most 256; a quad past that keeps the first).
void index_normals(ModelFaces* faces) {
    uint32_t quads = faces->quads.quad_count;
    faces->quad_normal = static_cast<uint8_t*>(malloc(std::max<size_t>(quads, 1)));
    faces->normals = static_cast<int8_t(*)[3]>(malloc(256 * sizeof faces->normals[0]));
    if (!faces->quad_normal || !faces->normals) {
        FATAL_ALLOC("index_normals");
    }
    faces->normal_count = 0;
    std::unordered_map<uint32_t, uint8_t> seen;
    for (uint32_t q = 0; q < quads; q++) {
        const int8_t* n = faces->quads.normals + size_t(q) * 12; // the first corner's
        uint32_t key = uint32_t(uint8_t(n[0])) | uint32_t(uint8_t(n[1])) << 8 | uint32_t(uint8_t(n[2])) << 16;
        auto found = seen.find(key);
        if (found == seen.end()) {
            if (faces->normal_count == 256) {
                log_error("Model has more than 256 distinct normals");
                faces->quad_normal[q] = 0;
                continue;
            }
            memcpy(faces->normals[faces->normal_count], n, 3);
            found = seen.emplace(key, static_cast<uint8_t>(faces->normal_count++)).first;
        }
        faces->quad_normal[q] = found->second;
    }
}

void build_cubes(Kv6Model* model) {
    Tesselator t;
    tesselator_create(&t, true);
    ModelFaces& faces = model->faces;
    model_build_faces(model, settings.greedy_meshing != 0, &t, &faces);
    uint32_t count = faces.vertex_count;
    if (gpumesh_use_buffers()) {
        // One buffer: vertices, then colours, then normals.
        size_t vertex_bytes = size_t(count) * 6, colour_bytes = size_t(count) * 4,
               normal_bytes = size_t(count) * 3;
        if (!faces.buffer) {
            glGenBuffers(1, &faces.buffer);
        }
        glBindBuffer(GL_ARRAY_BUFFER, faces.buffer);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertex_bytes + colour_bytes + normal_bytes),
                     nullptr, GL_STATIC_DRAW);
        if (count) {
            glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(vertex_bytes), t.vertices);
            glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(vertex_bytes),
                            static_cast<GLsizeiptr>(colour_bytes), t.colours);
            glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(vertex_bytes + colour_bytes),
                            static_cast<GLsizeiptr>(normal_bytes), t.normals);
        }
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        faces.quads = t; // kept for model batches; delete_faces frees it
        index_normals(&faces);
        return;
    } else {
        // One list per part and direction, compiled from the client arrays.
        if (!faces.list_base) {
            faces.list_base = glGenLists(MODEL_PARTS * 6);
        }
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        glEnableClientState(GL_NORMAL_ARRAY);
        glVertexPointer(3, GL_SHORT, 0, t.vertices);
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, t.colours);
        glNormalPointer(GL_BYTE, 0, t.normals);
        for (int part = 0; part < MODEL_PARTS; part++) {
            for (int face = 0; face < 6; face++) {
                glNewList(faces.list_base + static_cast<GLuint>(part * 6 + face), GL_COMPILE);
                if (faces.count[part][face]) {
                    glDrawArrays(GL_QUADS, static_cast<GLint>(faces.first[part][face]),
                                 static_cast<GLsizei>(faces.count[part][face]));
                }
                glEndList();
            }
        }
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
    }
    tesselator_free(&t);
}

void delete_faces(ModelFaces* faces) {
    if (faces->buffer) {
        glDeleteBuffers(1, &faces->buffer);
    }
    if (faces->list_base) {
        glDeleteLists(faces->list_base, MODEL_PARTS * 6);
    }
    if (faces->quads.vertices) {
        tesselator_free(&faces->quads);
    }
    free(faces->quad_normal);
    free(faces->normals);
    memset(faces, 0, sizeof *faces);
}

void lighting_on() {
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    glEnable(GL_NORMALIZE);
}

void lighting_off() {
    glDisable(GL_NORMALIZE);
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_LIGHT0);
    glDisable(GL_LIGHTING);
}

// How GL culls at the time of a draw. Leaving out the directions that face
// away gives the same picture only when GL would cull them.
struct Culling {
    bool on = false;
    bool flip = false; // front faces culled, or front faces clockwise
    float projection[16] = {};
};

Culling culling_now() {
    Culling c;
    GLint mode = GL_BACK, front = GL_CCW;
    glGetIntegerv(GL_CULL_FACE_MODE, &mode);
    glGetIntegerv(GL_FRONT_FACE, &front);
    c.on = glIsEnabled(GL_CULL_FACE) && mode != GL_FRONT_AND_BACK;
    c.flip = (mode == GL_FRONT) != (front == GL_CW);
    glGetFloatv(GL_PROJECTION_MATRIX, c.projection);
    return c;
}

// Texturing stays on with the 1 x 1 white texture for the whole draw and each
// part's colour comes from the environment colour: the body's is white (a
// multiplication by one) or the recolour colour, the team part's the team's.
void cube_state_on() {
    lighting_on();
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_CONSTANT);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_PREVIOUS);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_MODULATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, GL_CONSTANT);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_ALPHA, GL_PREVIOUS);
    glBindTexture(GL_TEXTURE_2D, blank_texture.name);
    glEnable(GL_TEXTURE_2D);
}

void cube_state_off() {
    glBindTexture(GL_TEXTURE_2D, 0);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDisable(GL_TEXTURE_2D);
    lighting_off();
}

void draw_part(const ModelFaces& faces, int part, unsigned mask) {
    GLint firsts[6];
    GLsizei counts[6];
    int n = 0;
    uint32_t drawn = 0;
    bool buffers = gpumesh_use_buffers();
    // Directions in buffer order, so that neighbouring ranges join into one.
    for (const FaceInfo& f : FACES) {
        uint32_t count = faces.count[part][f.face];
        if (!(mask & (1u << f.face)) || count == 0) {
            continue;
        }
        drawn += count;
        if (!buffers) {
            glCallList(faces.list_base + static_cast<GLuint>(part * 6 + f.face));
            n++;
            continue;
        }
        GLint first = static_cast<GLint>(faces.first[part][f.face]);
        if (n > 0 && firsts[n - 1] + counts[n - 1] == first) {
            counts[n - 1] += static_cast<GLsizei>(count);
        } else {
            firsts[n] = first;
            counts[n] = static_cast<GLsizei>(count);
            n++;
        }
    }
    if (n == 0) {
        return;
    }
    gfx_count_draw(drawn);
    if (buffers) {
        glMultiDrawArrays(GL_QUADS, firsts, counts, n);
    }
}

// The world-space placement of a model's voxel units at matrix_model.
glm::mat4 cube_frame(const Kv6Model* model) {
    glm::mat4 m = glm::scale(matrix_model, glm::vec3(model->scale));
    return glm::translate(m, glm::vec3(-model->xpivot, -model->zpivot, -model->ypivot));
}

struct BatchVertex {
    float position[3];
    float rgba[4];
    BatchVertex() {} // left unset: growing the queue writes nothing twice
};

// b / 255 for every byte b: a colour byte as GL reads it, without a division
// per channel.
const struct UnitOfByte {
    float value[256];
    UnitOfByte() {
        for (int b = 0; b < 256; b++) {
            value[b] = static_cast<float>(b) / 255.0f;
        }
    }
    float operator[](uint8_t b) const { return value[b]; }
} UNIT_OF_BYTE;

struct ModelBatch {
    bool open = false;
    bool usable = false;    // the GL state is one the batch lights as GL does
    float scene_ambient[4]; // GL_LIGHT_MODEL_AMBIENT
    glm::vec3 light_eye;    // unit direction towards light 0, eye space
    // Texture unit 1 holds the world's fog gradient (eye-linear coordinates,
    // blended towards the environment colour): the batch fogs each face at its
    // centre and draws with the unit off. fog_s and fog_t give the gradient's
    // coordinates of a world point.
    bool fog = false;
    bool fog_wanted = false, fog_read = false; // fog_in_colours; unit 1 read (at the first model)
    glm::vec4 fog_s, fog_t;
    float fog_rgb[4];
    std::vector<BatchVertex> vertices;
};
ModelBatch batch;

// Whether texture unit 1 is the fog gradient as the world's fog sets it up;
// reads its planes and colour into the batch.
bool read_fog_unit() {
    glActiveTexture(GL_TEXTURE1);
    GLint bound = 0, mode = 0, gen_s = 0, gen_t = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
    glGetTexGeniv(GL_S, GL_TEXTURE_GEN_MODE, &gen_s);
    glGetTexGeniv(GL_T, GL_TEXTURE_GEN_MODE, &gen_t);
    glm::mat4 texture_matrix;
    glGetFloatv(GL_TEXTURE_MATRIX, &texture_matrix[0][0]);
    bool fog = glIsEnabled(GL_TEXTURE_2D) && fog_texture.name != 0 &&
               static_cast<GLuint>(bound) == fog_texture.name && mode == GL_BLEND &&
               glIsEnabled(GL_TEXTURE_GEN_S) && glIsEnabled(GL_TEXTURE_GEN_T) &&
               !glIsEnabled(GL_TEXTURE_GEN_R) && !glIsEnabled(GL_TEXTURE_GEN_Q) && gen_s == GL_EYE_LINEAR &&
               gen_t == GL_EYE_LINEAR && texture_matrix == glm::mat4(1.0f);
    if (fog) {
        glm::vec4 eye_s, eye_t;
        glGetTexGenfv(GL_S, GL_EYE_PLANE, &eye_s[0]);
        glGetTexGenfv(GL_T, GL_EYE_PLANE, &eye_t[0]);
        glGetTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, batch.fog_rgb);
        // The batch draws with the model-view matrix at matrix_view: a world
        // point's eye coordinates are matrix_view times it.
        batch.fog_s = glm::transpose(matrix_view) * eye_s;
        batch.fog_t = glm::transpose(matrix_view) * eye_t;
    }
    glActiveTexture(GL_TEXTURE0);
    return fog;
}

// The fog level of a model's faces at their centres, from voxel coordinates.
// The gradient's level is k times the distance (in texels) from its centre of
// the point's texel coordinates, which are affine in the voxel coordinates;
// over a model far from the centre compared with its size that distance is
// affine too within a quarter of a level, so it is taken from the model's
// middle and the gradient there. Nearer, each face's level is worked out.
struct ModelFog {
    bool linear = false;
    glm::vec4 s, t;  // texture coordinates of a voxel point
    glm::vec4 level; // linear: the level (0 to 255, before truncation) of a voxel point
    float level_at(const glm::vec3& v) const {
        if (!linear) {
            return texture_fog_level(glm::dot(s, glm::vec4(v, 1.0f)), glm::dot(t, glm::vec4(v, 1.0f)),
                                     FOG_TEXTURE_SIZE);
        }
        float raw = glm::dot(level, glm::vec4(v, 1.0f));
        return raw >= 255.0f ? 1.0f : std::max(0.0f, raw - 0.5f) / 255.0f;
    }
};

ModelFog model_fog(const ModelFaces& faces, const glm::mat4& frame) {
    ModelFog fog;
    fog.s = glm::transpose(frame) * batch.fog_s;
    fog.t = glm::transpose(frame) * batch.fog_t;
    // The model's box and middle, voxel units, from its faces' planes.
    glm::vec3 low(0.0f), high(0.0f);
    bool any = false;
    for (int face = 0; face < 6; face++) {
        if (faces.plane_min[face] > faces.plane_max[face]) {
            continue;
        }
        int axis = face_axis(face);
        low[axis] = any ? std::min(low[axis], float(faces.plane_min[face])) : float(faces.plane_min[face]);
        high[axis] = any ? std::max(high[axis], float(faces.plane_max[face])) : float(faces.plane_max[face]);
        any = true;
    }
    const float size = FOG_TEXTURE_SIZE, centre = size / 2.0f, k = 255.0f / centre;
    glm::vec3 middle = (low + high) * 0.5f, half = (high - low) * 0.5f;
    // Texel coordinates from the gradient's centre: c = s size - 1/2 - centre.
    glm::vec4 c = fog.s * size, r = fog.t * size;
    c.w -= 0.5f + centre;
    r.w -= 0.5f + centre;
    float c0 = glm::dot(c, glm::vec4(middle, 1.0f)), r0 = glm::dot(r, glm::vec4(middle, 1.0f));
    float rho = std::sqrt(c0 * c0 + r0 * r0);
    // The farthest a face centre lies from the middle, in texels, and the
    // distance's bend over it.
    glm::vec3 cs(c), rs(r);
    float reach = glm::length(half) * std::sqrt(glm::dot(cs, cs) + glm::dot(rs, rs));
    if (!(rho > 0.0f) || !std::isfinite(rho) || k * reach * reach / (2.0f * rho) > 0.25f) {
        return fog;
    }
    glm::vec3 slope = k * (c0 * cs + r0 * rs) / rho;
    fog.level = glm::vec4(slope, k * rho - glm::dot(slope, middle));
    fog.linear = true;
    return fog;
}

// Whether GL's lighting of a cube model at this moment is what batch_add
// computes: light 0 alone, at infinity and without a spot, no emission and no
// specular part, one-sided, and the caller's lighting and texturing off (the
// cube style turns both on for itself).
bool batch_state_usable() {
    if (!gpumesh_use_buffers() || glIsEnabled(GL_LIGHTING) || glIsEnabled(GL_TEXTURE_2D)) {
        return false;
    }
    GLint lights = 8;
    glGetIntegerv(GL_MAX_LIGHTS, &lights);
    for (int i = 1; i < lights; i++) {
        if (glIsEnabled(static_cast<GLenum>(GL_LIGHT0 + i))) {
            return false;
        }
    }
    float position[4], cutoff = 0, emission[4], specular[4], light_specular[4];
    GLint two_side = 0;
    glGetLightfv(GL_LIGHT0, GL_POSITION, position);
    glGetLightfv(GL_LIGHT0, GL_SPOT_CUTOFF, &cutoff);
    glGetLightfv(GL_LIGHT0, GL_SPECULAR, light_specular);
    glGetMaterialfv(GL_FRONT, GL_EMISSION, emission);
    glGetMaterialfv(GL_FRONT, GL_SPECULAR, specular);
    glGetIntegerv(GL_LIGHT_MODEL_TWO_SIDE, &two_side);
    glGetFloatv(GL_LIGHT_MODEL_AMBIENT, batch.scene_ambient);
    glm::vec3 to_light(position[0], position[1], position[2]);
    if (position[3] != 0.0f || cutoff != 180.0f || two_side || glm::length(to_light) == 0.0f) {
        return false;
    }
    for (int c = 0; c < 3; c++) {
        if (emission[c] != 0.0f || specular[c] * light_specular[c] != 0.0f) {
            return false;
        }
    }
    batch.light_eye = glm::normalize(to_light);
    return true;
}

// Queues the front-facing quads of a cube model at matrix_model, lit by light
// 0's current ambient and diffuse parts and multiplied by the part colours the
// cube style's texture environment would apply.
void batch_add(const Kv6Model* model, int team) {
    const ModelFaces& faces = model->faces;
    Culling culling = culling_now();
    glm::mat4 frame = cube_frame(model);
    glm::mat4 mv = matrix_view * frame;
    unsigned mask =
        culling.on ? model_facing_faces(&faces, &mv[0][0], culling.projection, culling.flip) : 0x3F;
    // GL lights with the normal moved by the inverse transpose of the
    // model-view matrix and normalised (GL_NORMALIZE): once per distinct
    // normal, the scene's and light 0's ambient plus the diffuse part it
    // faces, per channel (a voxel's colour multiplies all of it).
    glm::mat3 normal_matrix = glm::transpose(glm::inverse(glm::mat3(mv)));
    float ambient[4], diffuse[4];
    glGetLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glGetLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    float light[256][3];
    for (uint32_t k = 0; k < faces.normal_count; k++) {
        const int8_t* n = faces.normals[k];
        glm::vec3 eye_normal = normal_matrix * glm::vec3(n[0], n[1], n[2]);
        float length = glm::length(eye_normal);
        float facing = length > 0.0f ? std::max(0.0f, glm::dot(eye_normal, batch.light_eye) / length) : 0.0f;
        for (int c = 0; c < 3; c++) {
            light[k][c] = batch.scene_ambient[c] + ambient[c] + facing * diffuse[c];
        }
    }
    // Within a direction that turns towards the eye, a quad whose plane the
    // eye is behind is a back face GL would cull: left out here. A quad seen
    // within a thousandth of a voxel of edge-on is kept for GL to decide.
    glm::vec3 eye = glm::vec3(glm::inverse(mv) * glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    bool reverse = culling.flip != (glm::determinant(glm::mat3(mv)) < 0.0f);
    float part_rgb[MODEL_PARTS][3] = {{1, 1, 1}, {0, 0, 0}};
    if (model->recolour) {
        memcpy(part_rgb[0], model->recolour_rgb, sizeof part_rgb[0]);
    }
    team_rgb(team, part_rgb[1]);
    if (!batch.fog_read) {
        batch.fog = batch.fog_wanted && read_fog_unit();
        batch.fog_read = true;
    }
    ModelFog fog = batch.fog ? model_fog(faces, frame) : ModelFog();
    const auto* positions = static_cast<const int16_t*>(faces.quads.vertices);
    const uint8_t* colours = faces.quads.colours;
    // The frame's columns: a corner (x, y, z) lands at x c0 + y c1 + z c2 + c3,
    // added in that order as a matrix product would.
    using Vec4 = float __attribute__((vector_size(16)));
    const float* m = &frame[0][0];
    const Vec4 c0 = {m[0], m[1], m[2], 0}, c1 = {m[4], m[5], m[6], 0}, c2 = {m[8], m[9], m[10], 0},
               c3 = {m[12], m[13], m[14], 0};
    for (int part = 0; part < MODEL_PARTS; part++) {
        const float* tint = part_rgb[part];
        for (const FaceInfo& f : FACES) {
            uint32_t count = faces.count[part][f.face];
            if (!(mask & (1u << f.face)) || count == 0) {
                continue;
            }
            int axis = face_axis(f.face);
            bool positive = face_positive(f.face) != reverse;
            float eye_at = eye[axis];
            uint32_t first = faces.first[part][f.face];
            size_t base = batch.vertices.size();
            batch.vertices.resize(base + count);
            BatchVertex* out = &batch.vertices[base];
            for (uint32_t q = first; q < first + count; q += 4) {
                const int16_t* p = positions + size_t(q) * 3;
                if (culling.on) {
                    float plane = static_cast<float>(p[axis]);
                    if (positive ? eye_at < plane - 1e-3f : eye_at > plane + 1e-3f) {
                        continue;
                    }
                }
                // The four corners of a face share its colour and normal.
                const float* lit = light[faces.quad_normal[q / 4]];
                const uint8_t* c = colours + size_t(q) * 4;
                float rgba[4];
                for (int k = 0; k < 3; k++) {
                    rgba[k] = std::clamp(UNIT_OF_BYTE[c[k]] * lit[k], 0.0f, 1.0f) * tint[k];
                }
                rgba[3] = UNIT_OF_BYTE[c[3]];
                if (batch.fog) {
                    // Corners 0 and 2 are opposite: the face's centre.
                    glm::vec3 centre(0.5f * static_cast<float>(p[0] + p[6]),
                                     0.5f * static_cast<float>(p[1] + p[7]),
                                     0.5f * static_cast<float>(p[2] + p[8]));
                    float level = fog.level_at(centre);
                    for (int k = 0; k < 3; k++) {
                        rgba[k] = rgba[k] * (1.0f - level) + batch.fog_rgb[k] * level;
                    }
                }
                for (int v = 0; v < 4; v++, p += 3, out++) {
                    Vec4 at = c0 * static_cast<float>(p[0]) + c1 * static_cast<float>(p[1]) +
                              c2 * static_cast<float>(p[2]) + c3;
                    memcpy(out->position, &at, sizeof out->position);
                    memcpy(out->rgba, rgba, sizeof rgba);
                }
            }
            batch.vertices.resize(static_cast<size_t>(out - batch.vertices.data()));
        }
    }
}

void draw_cubes(Kv6Model* model, int team) {
    cube_state_on();
    Culling culling = culling_now();
    matrix_push();
    matrix_model = glm::scale(matrix_model, glm::vec3(model->scale));
    matrix_model = glm::translate(matrix_model, glm::vec3(-model->xpivot, -model->zpivot, -model->ypivot));
    matrix_upload();
    const ModelFaces& faces = model->faces;
    unsigned mask = 0x3F;
    if (culling.on) {
        glm::mat4 mv = matrix_view * matrix_model;
        mask = model_facing_faces(&faces, &mv[0][0], culling.projection, culling.flip);
    }
    bool arrays = gpumesh_use_buffers() && faces.vertex_count > 0;
    if (arrays) {
        size_t count = faces.vertex_count;
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        glEnableClientState(GL_NORMAL_ARRAY);
        glBindBuffer(GL_ARRAY_BUFFER, faces.buffer);
        glVertexPointer(3, GL_SHORT, 0, nullptr);
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, reinterpret_cast<const void*>(count * 6));
        glNormalPointer(GL_BYTE, 0, reinterpret_cast<const void*>(count * 10));
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const float recolour[4] = {model->recolour_rgb[0], model->recolour_rgb[1], model->recolour_rgb[2], 1.0f};
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, model->recolour ? recolour : white);
    draw_part(faces, 0, mask);
    float rgb[3];
    team_rgb(team, rgb);
    const float c[4] = {rgb[0], rgb[1], rgb[2], 1.0f};
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, c);
    draw_part(faces, 1, mask);
    if (arrays) {
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
    }
    matrix_pop();
    cube_state_off();
}

void draw_points(Kv6Model* model, int team) {
    if (!point_program_tried) {
        compile_point_program();
    }
    float a = std::atan(1.0f / matrix_projection[1][1]);
    float k = settings.yres / (2.0f * std::tan(a));
    float s = (glm::length(glm::vec3(matrix_model[0])) + glm::length(glm::vec3(matrix_model[1])) +
               glm::length(glm::vec3(matrix_model[2]))) /
              3.0f;
    float size = k * 1.414f * model->scale * s;
    matrix_upload();
    if (point_program) {
        glEnable(GL_VERTEX_PROGRAM_POINT_SIZE);
        glUseProgram(point_program);
        glUniform1f(glGetUniformLocation(point_program, "dist_factor"),
                    model_fog_active && settings.render_distance > 0 ? 1.0f / settings.render_distance
                                                                     : 0.0f);
        glUniform1f(glGetUniformLocation(point_program, "size"), size);
        glUniform3fv(glGetUniformLocation(point_program, "fog"), 1, model_fog_rgb);
        glUniform3fv(glGetUniformLocation(point_program, "camera"), 1, model_camera);
        glUniformMatrix4fv(glGetUniformLocation(point_program, "model"), 1, GL_FALSE, &matrix_model[0][0]);
    } else {
        const float attenuation[3] = {0.0f, 0.0f, 1.0f};
        if (glPointParameterfv != nullptr) {
            glPointParameterfv(GL_POINT_DISTANCE_ATTENUATION, attenuation);
        }
        glPointSize(size);
        lighting_on();
    }
    bool multisample = glIsEnabled(GL_MULTISAMPLE);
    if (multisample) {
        glDisable(GL_MULTISAMPLE);
    }
    if (model->recolour) {
        glColor3f(model->recolour_rgb[0], model->recolour_rgb[1], model->recolour_rgb[2]);
    }
    gpumesh_draw(&model->body, GPUMESH_POINTS_FLOAT);
    float rgb[3];
    team_rgb(team, rgb);
    glColor3f(rgb[0], rgb[1], rgb[2]);
    gpumesh_draw(&model->team, GPUMESH_POINTS_FLOAT);
    glColor3f(1.0f, 1.0f, 1.0f);
    if (multisample) {
        glEnable(GL_MULTISAMPLE);
    }
    if (point_program) {
        glUseProgram(0);
        glDisable(GL_VERTEX_PROGRAM_POINT_SIZE);
    } else {
        lighting_off();
    }
}

} // namespace

void kv6_normal(uint8_t index, int8_t out[3]) {
    const double phi = M_PI * (3.0 - std::sqrt(5.0));
    double z = std::min(1.0, (2.0 * index + 1.0) / 255.0 - 1.0);
    double r = std::sqrt(std::max(0.0, 1.0 - z * z));
    auto round5 = [](double v) { return std::round(v * 100000.0) / 100000.0; };
    double n[3] = {round5(r * std::cos(index * phi)), round5(r * std::sin(index * phi)), round5(z)};
    // The file's (nx, ny, nz) with z down is the drawing normal (nx, -nz, ny).
    // A full unit component is 128, one past a signed byte: it is kept at 127.
    const double d[3] = {n[0], -n[2], n[1]};
    for (int i = 0; i < 3; i++) {
        out[i] = static_cast<int8_t>(std::clamp(std::trunc(128.0 * d[i]), -128.0, 127.0));
    }
}

bool kv6_parse(Kv6Model* model, const uint8_t* data, size_t length, float scale, const char* source) {
    clear(model);
    if (length < 4 || memcmp(data, "Kvxl", 4) != 0) {
        return fail(model, source, "Data not in kv6 format");
    }
    if (length < HEAD_BYTES) {
        return fail(model, source, "kv6 header cut short");
    }
    uint32_t xs = read_u32(data + 4), ys = read_u32(data + 8), zs = read_u32(data + 12);
    float xp = read_f32(data + 16), yp = read_f32(data + 20), zp = read_f32(data + 24);
    uint32_t count = read_u32(data + 28);
    if (xs > KV6_MAX_SIDE || ys > KV6_MAX_SIDE || zs > KV6_MAX_SIDE || count > KV6_MAX_VOXELS) {
        return fail(model, source, "kv6 sizes or voxel count beyond what a model may hold");
    }
    if (!std::isfinite(xp) || !std::isfinite(yp) || !std::isfinite(zp)) {
        return fail(model, source, "kv6 pivot is not a number");
    }
    // Every part after the head must lie inside the file (sizes are bounded,
    // so the sum cannot overflow).
    size_t voxel_end = HEAD_BYTES + size_t(count) * VOXEL_BYTES;
    size_t ylen_start = voxel_end + size_t(xs) * 4;
    size_t ylen_end = ylen_start + size_t(xs) * ys * 2;
    if (ylen_end > length) {
        return fail(model, source, "kv6 file shorter than its counts announce");
    }
    uint64_t column_total = 0;
    for (size_t i = 0; i < size_t(xs) * ys; i++) {
        column_total += read_u16(data + ylen_start + i * 2);
    }
    if (column_total != count) {
        return fail(model, source, "kv6 column lengths do not add up to the voxel count");
    }
    Kv6Voxel* voxels = nullptr;
    if (count > 0) {
        voxels = static_cast<Kv6Voxel*>(calloc(count, sizeof(Kv6Voxel)));
        if (voxels == nullptr) {
            FATAL_ALLOC("kv6_load");
        }
    }
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t* v = data + HEAD_BYTES + size_t(i) * VOXEL_BYTES;
        uint16_t zpos = read_u16(v + 4);
        if (zpos >= zs) {
            free(voxels);
            return fail(model, source, "kv6 voxel below the bottom of its model");
        }
        voxels[i].up = static_cast<uint16_t>(zs - 1 - zpos);
        voxels[i].colour = uint32_t(v[0]) | uint32_t(v[1]) << 8 | uint32_t(v[2]) << 16 | uint32_t(v[7]) << 24;
        voxels[i].vis = v[6];
    }
    uint32_t next = 0;
    for (uint32_t x = 0; x < xs; x++) {
        for (uint32_t y = 0; y < ys; y++) {
            uint16_t n = read_u16(data + ylen_start + (size_t(x) * ys + y) * 2);
            for (uint16_t k = 0; k < n; k++, next++) {
                voxels[next].x = static_cast<uint16_t>(x);
                voxels[next].y = static_cast<uint16_t>(y);
            }
        }
    }
    model->xsiz = static_cast<uint16_t>(xs);
    model->ysiz = static_cast<uint16_t>(ys);
    model->zsiz = static_cast<uint16_t>(zs);
    model->xpivot = xp;
    model->ypivot = yp;
    model->zpivot = static_cast<float>(zs) - zp;
    model->voxel_count = count;
    model->voxels = voxels;
    model->scale = scale;
    return true;
}

bool kv6_load(Kv6Model* model, const char* path, float scale) {
    size_t size = 0;
    char* data = file_load(path, &size);
    bool ok = kv6_parse(model, reinterpret_cast<const uint8_t*>(data), size, scale, path);
    free(data);
    return ok;
}

void kv6_free(Kv6Model* model) {
    model_release_gl(model);
    free(model->voxels);
    memset(model, 0, sizeof *model);
}

bool model_check_size(Kv6Model* model, float limit) {
    float largest = std::max({model->xsiz, model->ysiz, model->zsiz}) * model->scale;
    // A small tolerance keeps exact fits (12 x 0.1 against 1.2) inside.
    if (largest > limit + 1e-4f) {
        log_error("Model dimensions too large");
        model->voxel_count = 0;
        return false;
    }
    return true;
}

void model_build_cubes(const Kv6Model* model, bool greedy, Tesselator* body, Tesselator* team) {
    emit_cube_faces(model, greedy, [&](int part, const FaceInfo&, const FaceQuad& q) {
        add_face_quad(part ? team : body, q);
    });
}

void model_build_faces(const Kv6Model* model, bool greedy, Tesselator* out, ModelFaces* faces) {
    std::vector<FaceQuad> sorted[MODEL_PARTS][6];
    emit_cube_faces(model, greedy, [&](int part, const FaceInfo& f, const FaceQuad& q) {
        sorted[part][f.face].push_back(q);
    });
    for (int face = 0; face < 6; face++) {
        faces->plane_min[face] = INT16_MAX;
        faces->plane_max[face] = INT16_MIN;
    }
    uint32_t next = 0;
    for (int part = 0; part < MODEL_PARTS; part++) {
        for (const FaceInfo& f : FACES) {
            faces->first[part][f.face] = next;
            faces->count[part][f.face] = static_cast<uint32_t>(sorted[part][f.face].size() * 4);
            next += faces->count[part][f.face];
            for (const FaceQuad& q : sorted[part][f.face]) {
                int16_t plane = q.v[face_axis(f.face)]; // every corner lies in the plane
                faces->plane_min[f.face] = std::min(faces->plane_min[f.face], plane);
                faces->plane_max[f.face] = std::max(faces->plane_max[f.face], plane);
                add_face_quad(out, q);
            }
        }
    }
    faces->vertex_count = next;
}

unsigned model_facing_faces(const ModelFaces* faces, const float modelview[16], const float projection[16],
                            bool flip) {
    constexpr unsigned ALL = 0x3F;
    const float* p = projection;
    // Only a perspective projection puts the eye at the origin of eye space;
    // for anything else every direction is kept.
    if (p[3] != 0.0f || p[7] != 0.0f || p[11] >= 0.0f || p[15] != 0.0f) {
        return ALL;
    }
    glm::mat4 mv;
    memcpy(&mv[0][0], modelview, sizeof mv);
    glm::mat3 linear(mv);
    float det = glm::determinant(linear);
    if (!std::isfinite(det) || std::fabs(det) < 1e-12f) {
        return ALL;
    }
    // A mirroring model-view or projection turns the winding on screen round.
    flip ^= det < 0.0f;
    flip ^= p[0] * p[5] < 0.0f;
    glm::vec4 eye = glm::inverse(mv) * glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
    if (!std::isfinite(eye.x) || !std::isfinite(eye.y) || !std::isfinite(eye.z) || eye.w == 0.0f) {
        return ALL;
    }
    // A face turns towards the eye when the eye lies on its outer side, so a
    // direction all of whose planes have the eye on their inner side shows
    // only back faces. GL decides the side of a face from its corners snapped
    // to the pixel grid, and a face seen almost edge-on may come out the
    // other way: a direction is kept while the eye lies within about half a
    // degree of its nearest plane (and 0.01 voxels for rounding).
    glm::vec3 at = glm::vec3(eye) / eye.w;
    float margin = 0.01f + 0.01f * glm::length(at);
    unsigned mask = 0;
    for (int face = 0; face < 6; face++) {
        if (faces->plane_min[face] > faces->plane_max[face]) {
            continue; // no quad of this direction
        }
        float e = at[face_axis(face)];
        bool towards_positive = face_positive(face) != flip;
        bool shows =
            towards_positive ? e > faces->plane_min[face] - margin : e < faces->plane_max[face] + margin;
        if (shows) {
            mask |= 1u << face;
        }
    }
    return mask;
}

void model_draw(Kv6Model* model, int team) {
    bool points = settings.voxlap_models != 0;
    if (model->uploaded && model->points != points) {
        model_release_gl(model);
    }
    if (!model->uploaded) {
        if (points) {
            build_points(model);
        } else {
            build_cubes(model);
        }
        model->points = points;
        model->uploaded = 1;
    }
    if (model->voxel_count == 0) {
        return;
    }
    if (points) {
        draw_points(model, team);
    } else if (batch.open && batch.usable && model->faces.quads.vertices) {
        batch_add(model, team);
    } else {
        draw_cubes(model, team);
    }
}

void model_batch_begin(bool fog_in_colours) {
    batch.open = true;
    batch.usable = batch_state_usable();
    batch.fog = false;
    batch.fog_wanted = fog_in_colours;
    batch.fog_read = false;
    batch.vertices.clear();
}

void model_batch_end() {
    batch.open = false;
    if (batch.vertices.empty()) {
        return;
    }
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(&matrix_view[0][0]);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, sizeof(BatchVertex), batch.vertices[0].position);
    glColorPointer(4, GL_FLOAT, sizeof(BatchVertex), batch.vertices[0].rgba);
    auto count = static_cast<GLsizei>(batch.vertices.size());
    // The fog is in the colours: unit 1 and its coordinates rest.
    if (batch.fog) {
        glActiveTexture(GL_TEXTURE1);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_TEXTURE_GEN_S);
        glDisable(GL_TEXTURE_GEN_T);
    }
    glDrawArrays(GL_QUADS, 0, count);
    if (batch.fog) {
        glEnable(GL_TEXTURE_GEN_S);
        glEnable(GL_TEXTURE_GEN_T);
        glEnable(GL_TEXTURE_2D);
        glActiveTexture(GL_TEXTURE0);
    }
    gfx_count_draw(static_cast<uint64_t>(count));
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    batch.vertices.clear();
}

bool model_has_gl_names(const Kv6Model* model) {
    return model->faces.buffer || model->faces.list_base || model->body.buffer || model->body.list;
}

void model_release_gl(Kv6Model* model) {
    delete_faces(&model->faces);
    gpumesh_delete(&model->body);
    gpumesh_delete(&model->team);
    memset(&model->body, 0, sizeof model->body);
    memset(&model->team, 0, sizeof model->team);
    model->uploaded = 0;
}

void model_load_all() {
    for (int i = 0; i < MODEL_COUNT; i++) {
        kv6_load(&models[i], model_slots[i].path, model_slots[i].scale);
        if (model_slots[i].limit > 0.0f) {
            model_check_size(&models[i], model_slots[i].limit);
        }
    }
    models[MODEL_BLOCK].recolour = 1;
}

void model_release_all() {
    for (Kv6Model& model : models) {
        model_release_gl(&model);
    }
}
