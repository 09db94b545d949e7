// The controls screen: every named key binding under its category header,
// its key by name, rebinding on the next key pressed after a click on the
// key, and "Reset" to the registered default. Every change is saved at once.
#pragma once

struct InputEvent;
struct UiContext;

// Fills the screen_controls record.
void controls_screen_init();
void controls_enter();
void controls_draw(UiContext* ui, float scale_x, float scale_y);
// The screen's key handler: the first key event after a click on a binding's
// key becomes its key. True when it took the key.
bool controls_key(int action_id, int action, int ctrl, int key);
// The screen's input hook: keyboard keys go to controls_key; a key taken for
// a binding goes no further (F11 bound this way does not also go full-screen).
bool controls_input(const InputEvent& event);
// The binding (index into key_bindings) waiting for a key, or -1.
int controls_rebind_target();
