// Key names for the controls screen. Printable keys take the keyboard
// layout's name (through a hook the window module installs); every other key
// code has a fixed English name, so that no binding is ever shown blank.
#pragma once

// The layout's name of a printable key, or nullptr / "" when it has none.
extern const char* (*key_layout_name_hook)(int key);

// A name for any key code, at most 31 characters; valid until the next call.
const char* key_display_name(int key);
// The fixed name of a key code without asking the layout ("" for a printable
// key the table leaves to the layout).
const char* key_fixed_name(int key);
