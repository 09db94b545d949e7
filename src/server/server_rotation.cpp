// The rotation's course.
#include "server_rotation.h"

#include "server_config.h"

#include <cstring>

// Keeps track of which rotation entry is served and which one is due. A won round or a request
// stores the entry in next and its time in change_at; polling server_rotation_due then hands that
// entry out once and makes it the served index. While next is -1 nothing is pending.
void server_rotation_start(ServerRotation* rotation, int count) {
    *rotation = ServerRotation{};
    rotation->count = count > 0 ? count : 1;
    rotation->next = -1;
}

// A rotation never started (a server assembled by a test) has one entry.
static int entries(const ServerRotation* rotation) {
    return rotation->count > 0 ? rotation->count : 1;
}

void server_rotation_round_won(ServerRotation* rotation, double now) {
    if (rotation->next >= 0) {
        return;
    }
    // Wraps after the last entry: with 3 entries, index 2 gives (2 + 1) % 3 = 0, and a single
    // entry gives itself.
    rotation->next = (rotation->index + 1) % entries(rotation);
    rotation->change_at = now + SERVER_INTERMISSION;
}

void server_rotation_request(ServerRotation* rotation, int index, double now) {
    rotation->next =
        index >= 0 && index < entries(rotation) ? index : (rotation->index + 1) % entries(rotation);
    rotation->change_at = now;
}

int server_rotation_due(ServerRotation* rotation, double now) {
    if (rotation->next < 0 || now < rotation->change_at) {
        return -1;
    }
    rotation->index = rotation->next;
    rotation->next = -1;
    return rotation->index;
}

int server_rotation_find(const ServerOptions* options, const char* name) {
    for (int i = 0; i < options->map_count; i++) {
        char entry[SERVER_ROTATION_ENTRY];
        server_config_map_name(options->maps[i], entry, sizeof entry);
        if (strcmp(entry, name) == 0) {
            return i;
        }
    }
    return -1;
}
