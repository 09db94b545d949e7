// A connection attempted across frames, so that the window keeps drawing while
// a server is tried: the same two protocol versions and the same waits as
// network_connect (2.5 s for the answer, then 1 s of settling in which the
// server may still refuse), but one short step per frame instead of one long
// blocking call, and it can be cancelled. Main thread only.
#pragma once

enum ConnectStatus { CONNECT_IDLE = 0, CONNECT_PENDING = 1, CONNECT_DONE = 2, CONNECT_FAILED = 3 };

// Starts connecting (an open connection is closed first). False, with a log
// line, when the text holds no server address or the network is not set up.
bool connect_begin(const char* address);
// Advances the attempt without waiting; CONNECT_PENDING until the connection
// has settled (CONNECT_DONE) or both versions were refused (CONNECT_FAILED,
// with the reason in the big notice). CONNECT_IDLE when nothing is attempted.
int connect_step();
// Drops the attempt at once (a settled part is closed without waiting).
void connect_cancel();
bool connect_pending();
// "host:port" of the attempt, for the "Connecting to" line.
const char* connect_target();
// The host name of the attempt is still being looked up (on a thread of its
// own: a name server may take seconds to answer).
bool connect_resolving();

// The lookup of a host name that is not a numeric address, run on the
// resolver thread: 0 and the address on success (ENet's own lookup unless a
// test puts a stand-in here; read by connect_begin on the main thread).
struct _ENetAddress;
extern int (*connect_resolver)(const char* host, _ENetAddress* out);
