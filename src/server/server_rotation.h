// The map rotation's course: which entry of the options' rotation is served,
// and when the next map starts. A won round starts the next entry after an
// intermission (one entry: the same map again); an administrator's /map or
// /nextmap starts one at once.
#pragma once

#include "server_options.h"

// Seconds from the winner's announcement to the next map.
constexpr double SERVER_INTERMISSION = 5.0;

struct ServerRotation {
    int index;        // the entry served
    int count;        // entries (at least 1)
    int next;         // the entry to start, or -1 none pending
    double change_at; // when it starts
};

void server_rotation_start(ServerRotation* rotation, int count);
// The round is won at `now`: the next entry starts after the intermission.
// A change already pending stays as it is.
void server_rotation_round_won(ServerRotation* rotation, double now);
// An administrator asks for an entry (-1: the next one): it starts at once.
void server_rotation_request(ServerRotation* rotation, int index, double now);
// The entry to start now (and it becomes the one served), or -1.
int server_rotation_due(ServerRotation* rotation, double now);

// The entry whose name (server_config_map_name) is `name`, or -1.
int server_rotation_find(const ServerOptions* options, const char* name);
