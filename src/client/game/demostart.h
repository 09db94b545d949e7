// The opening of a demo started in the middle of a game: what a client that
// joined at this moment would be sent — the map as it is now (every edit so
// far included), the game state, and the other players — written as received
// messages, so that the replay rebuilds the game from them.
#pragma once

#include "net/record.h"

bool demostart_write(RecordEmit emit);
