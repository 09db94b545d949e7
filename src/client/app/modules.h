// The one list of the modules that join the frame (see core/modules.h).
#pragma once

// Registers every module record of the client, once at start-up.
void modules_register_all();
