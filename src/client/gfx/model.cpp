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
    memset(model, 0, sizeof *model);
    model->body = body; // GL names stay with the record until released
    model->team = team;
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

void add_face(const Kv6Model* model, Tesselator* t, const Kv6Voxel& v, const FaceInfo& f,
              const int extent[3]) {
    uint32_t rgb = v.colour & 0xFFFFFF;
    bool team = rgb == 0;
    uint32_t r = 255, g = 255, b = 255;
    if (!team && !model->recolour) {
        r = (rgb >> 16) & 0xFF;
        g = (rgb >> 8) & 0xFF;
        b = rgb & 0xFF;
    }
    tesselator_set_colour(t, tesselator_rgba(static_cast<uint32_t>(r * f.factor),
                                             static_cast<uint32_t>(g * f.factor),
                                             static_cast<uint32_t>(b * f.factor), 255));
    int8_t n[3];
    kv6_normal(static_cast<uint8_t>(v.colour >> 24), n);
    tesselator_set_normal(t, n[0], n[1], n[2]);
    // Drawing axes: x = file x, y = up, z = file y.
    const int origin[3] = {v.x, v.up, v.y};
    const int size[3] = {extent[0], extent[2], extent[1]};
    int16_t quad[12];
    for (int corner = 0; corner < 4; corner++) {
        for (int axis = 0; axis < 3; axis++) {
            quad[corner * 3 + axis] =
                static_cast<int16_t>(origin[axis] + CUBE_FACE_CORNERS[f.face][corner][axis] * size[axis]);
        }
    }
    tesselator_add_quad(t, quad);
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

void build_cubes(Kv6Model* model) {
    Tesselator body, team;
    tesselator_create(&body, true);
    tesselator_create(&team, true);
    model_build_cubes(model, settings.greedy_meshing != 0, &body, &team);
    model->body.has_normals = model->team.has_normals = 1;
    model->body.has_colours = model->team.has_colours = 1;
    gpumesh_create(&model->body);
    gpumesh_create(&model->team);
    gpumesh_upload_tesselator(&model->body, &body);
    gpumesh_upload_tesselator(&model->team, &team);
    tesselator_free(&body);
    tesselator_free(&team);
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

void draw_cubes(Kv6Model* model, int team) {
    lighting_on();
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_CONSTANT);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_PREVIOUS);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_MODULATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, GL_CONSTANT);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_ALPHA, GL_PREVIOUS);
    glBindTexture(GL_TEXTURE_2D, blank_texture.name);
    bool textured = false;
    if (model->recolour) {
        const float c[4] = {model->recolour_rgb[0], model->recolour_rgb[1], model->recolour_rgb[2], 1.0f};
        glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, c);
        glEnable(GL_TEXTURE_2D);
        textured = true;
    }
    matrix_push();
    matrix_model = glm::scale(matrix_model, glm::vec3(model->scale));
    matrix_model = glm::translate(matrix_model, glm::vec3(-model->xpivot, -model->zpivot, -model->ypivot));
    matrix_upload();
    gpumesh_draw(&model->body, GPUMESH_QUADS_INT16);
    float rgb[3];
    team_rgb(team, rgb);
    const float c[4] = {rgb[0], rgb[1], rgb[2], 1.0f};
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, c);
    if (!textured) {
        glEnable(GL_TEXTURE_2D);
    }
    gpumesh_draw(&model->team, GPUMESH_QUADS_INT16);
    matrix_pop();
    glBindTexture(GL_TEXTURE_2D, 0);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDisable(GL_TEXTURE_2D);
    lighting_off();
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
        Tesselator* t = (v.colour & 0xFFFFFF) == 0 ? team : body;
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
            add_face(model, t, v, f, extent);
        }
    }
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
    } else {
        draw_cubes(model, team);
    }
}

void model_release_gl(Kv6Model* model) {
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
