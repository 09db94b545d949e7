// Falling pieces of the world: their meshes, collection from the worker, and
// the fall, bounce and burst on the main thread.
#include "map/debris.h"

#include "core/modules.h"
#include "map/map.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <cstdlib>

BlockingQueue<DebrisGroup> debris_queue;
List<DebrisGroup> debris_list;
std::mutex debris_lock;
DebrisHooks debris_hooks;

namespace {

constexpr float DEBRIS_SPIN_SPEED = 75.0f; // degrees per second
constexpr float DEBRIS_BOUNCE = 0.85f;
constexpr float DEBRIS_PARTICLE_SPEED = 2.5f;

// In [0, 1]: the game's effects draw 15-bit random numbers.
float random_unit() {
    // The mask yields 15 bits even where RAND_MAX is larger, and 32767 / 32767 reaches exactly 1.
    return static_cast<float>(rand() & 0x7FFF) / 32767.0f;
}

// The matrices apply from right to left: a point turns about y, then about x, then moves to the
// world position. Points must therefore be given relative to the pivot.
glm::mat4 debris_transform(const DebrisGroup& g) {
    glm::mat4 t = glm::translate(glm::mat4(1.0f), glm::vec3(g.position[0], g.position[1], g.position[2]));
    t = glm::rotate(t, glm::radians(g.rotation_a), glm::vec3(1, 0, 0));
    return glm::rotate(t, glm::radians(g.rotation_b), glm::vec3(0, 1, 0));
}

glm::vec3 transform_point(const glm::mat4& t, float x, float y, float z) {
    glm::vec4 p = t * glm::vec4(x, y, z, 1.0f);
    return glm::vec3(p) / p.w;
}

// Visits blocks in bucket order, which carries no meaning. The visitor must not add or remove
// blocks, since the walk follows the live node chains.
template <typename Visit>
void for_each_block(const DebrisGroup& g, Visit&& visit) {
    for (unsigned int b = 0; b < g.blocks.bucket_count; b++) {
        for (HashNode<uint32_t, uint32_t>* node = g.blocks.buckets[b]; node; node = node->next) {
            visit(node->key, node->value);
        }
    }
}

// Whether any block, moved on by this step's velocity, lands in a solid cell.
bool debris_probe(const DebrisGroup& g, const glm::mat4& t, float dt) {
    // Velocity counts blocks per 1/32 s, so the factor 32 turns seconds into that unit: -0.5 over
    // 0.01 s is -0.16 blocks.
    float step[3] = {g.velocity[0] * dt * 32, g.velocity[1] * dt * 32, g.velocity[2] * dt * 32};
    bool hit = false;
    for_each_block(g, [&](uint32_t key, uint32_t) {
        // The walk cannot be stopped from inside, so after the first hit the remaining blocks are
        // skipped without a map lookup.
        if (hit) {
            return;
        }
        glm::vec3 p = transform_point(t, support_key_x(key) - g.origin[0] + step[0] + 0.5f,
                                      support_key_y(key) - g.origin[1] + step[1] + 0.5f,
                                      support_key_z(key) - g.origin[2] + step[2] + 0.5f);
        hit = map_is_solid(static_cast<int32_t>(p.x), static_cast<int32_t>(p.y), static_cast<int32_t>(p.z));
    });
    return hit;
}

// Two cube particles per block, flying off from the block's current centre.
void debris_burst(const DebrisGroup& g, const glm::mat4& t) {
    if (!debris_hooks.add_cube_particle) {
        return;
    }
    for_each_block(g, [&](uint32_t key, uint32_t colour) {
        // Origin already includes the half block, so adding 0.5 gives the offset of a block's
        // centre from the pivot. A lone block at x = 5 has origin 5.5 and offset 0.
        glm::vec3 centre =
            transform_point(t, support_key_x(key) - g.origin[0] + 0.5f,
                            support_key_y(key) - g.origin[1] + 0.5f, support_key_z(key) - g.origin[2] + 0.5f);
        const float position[3] = {centre.x, centre.y, centre.z};
        for (int i = 0; i < 2; i++) {
            glm::vec3 direction(random_unit() * 2 - 1, random_unit() * 2 - 1, random_unit() * 2 - 1);
            float length = glm::length(direction);
            // Scaling to length 1 gives every particle the same speed. A zero vector cannot be
            // scaled, so it becomes straight up.
            direction = length > 0 ? direction / length : glm::vec3(0, 1, 0);
            const float velocity[3] = {direction.x * DEBRIS_PARTICLE_SPEED,
                                       direction.y * DEBRIS_PARTICLE_SPEED,
                                       direction.z * DEBRIS_PARTICLE_SPEED};
            debris_hooks.add_cube_particle(position, velocity, 0.25f + random_unit() * 0.15f, colour);
        }
    });
}

} // namespace

// Also serves as a reset: pieces still in the list give up their blocks and meshes before the list
// itself is freed.
void debris_init() {
    queue_create(debris_queue, 16);
    std::lock_guard<std::mutex> guard(debris_lock);
    for (int i = 0; i < debris_list.count; i++) {
        debris_free(&debris_list.items[i]);
    }
    list_free(debris_list);
}

void debris_build_mesh(DebrisGroup* group) {
    if (debris_hooks.build_mesh) {
        debris_hooks.build_mesh(group);
    }
}

void debris_free(DebrisGroup* group) {
    // The blocks go before the mesh hook runs, so free_mesh must not read them.
    hashmap_destroy(group->blocks);
    if (group->mesh && debris_hooks.free_mesh) {
        debris_hooks.free_mesh(group);
    }
    // Clearing the pointer prevents a second release of the same mesh.
    group->mesh = nullptr;
}

void debris_collect() {
    // The count is taken once, so pieces that arrive during the loop wait for the next sub-step
    // and a busy worker cannot prolong it.
    int count = queue_count(debris_queue);
    for (int i = 0; i < count; i++) {
        DebrisGroup group;
        queue_pop(debris_queue, &group);
        if (debris_hooks.play_sound) {
            debris_hooks.play_sound("wav/debris.wav", group.position);
        }
        // Locked per piece and only after the sound, which keeps the renderer's wait short.
        // Nothing is freed here because the list entry takes over the blocks and mesh.
        std::lock_guard<std::mutex> guard(debris_lock);
        list_add(debris_list, group);
    }
}

void debris_step(float dt) {
    std::lock_guard<std::mutex> guard(debris_lock);
    int i = 0;
    while (i < debris_list.count) {
        DebrisGroup& g = debris_list.items[i];
        // Gravity takes 1 from the vertical velocity per second, which equals 32 blocks per second
        // squared.
        g.velocity[1] -= dt;
        glm::mat4 t = debris_transform(g);
        if (!debris_probe(g, t, dt)) {
            for (int k = 0; k < 3; k++) {
                g.position[k] += g.velocity[k] * dt * 32;
            }
        } else {
            // Each bounce advances spin through 0 to 3 and back to 0, flipping the turn about x
            // every time and the turn about y every second time.
            g.spin = static_cast<uint8_t>((g.spin + 1) & 3);
            g.velocity[0] *= DEBRIS_BOUNCE;
            // The sign change sends the piece back up with 85 percent of its speed. It does not
            // move in this step, so it stays out of the solid cell.
            g.velocity[1] *= -DEBRIS_BOUNCE;
            g.velocity[2] *= DEBRIS_BOUNCE;
            if (debris_hooks.play_sound) {
                debris_hooks.play_sound("wav/bounce.wav", g.position);
            }
            // A landing at -0.5 leaves 0.425 and the piece lives on; one at -0.1 leaves 0.085,
            // below the rest speed of 0.1, and it bursts.
            if (std::fabs(g.velocity[1]) < DEBRIS_REST_SPEED) {
                debris_burst(g, t);
                // Must come before the slot is overwritten, since g refers to that slot and its
                // blocks would otherwise be lost.
                debris_free(&g);
                debris_list.items[i] = debris_list.items[debris_list.count - 1];
                debris_list.count--;
                i++; // the record moved into this slot waits for the next step
                // Skips the rotation below, because g now refers to the record moved in, or to a
                // slot past the end.
                continue;
            }
        }
        g.rotation_a += (g.spin & 1 ? 1.0f : -1.0f) * DEBRIS_SPIN_SPEED * dt;
        g.rotation_b += (g.spin & 2 ? 1.0f : -1.0f) * DEBRIS_SPIN_SPEED * dt;
        i++;
    }
}

// Each sub-step takes the pieces the floating-block worker has finished, then
// moves all of them.
static void debris_sub_step(float step) {
    // Collecting releases debris_lock before the step takes it; std::mutex cannot be locked twice
    // by one thread, so the two must not be nested.
    debris_collect();
    debris_step(step);
}

const Module debris_module = {.name = "debris", .sub_step = debris_sub_step};
