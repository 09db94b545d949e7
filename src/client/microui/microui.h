// The immediate-mode UI toolkit the menu screens are built with.
//
// Each frame the screen code calls the window, layout and control functions
// between ui_begin and ui_end; the toolkit decides hover, focus and clicks from
// the input fed to it since the last frame and records what is to be drawn as a
// list of simple commands (clip, rect, text, icon) in one fixed-size buffer. It
// never allocates and never draws: the host measures text through two
// callbacks, feeds input, and walks the command list with ui_next_command.
//
// Misuse by the screen code (unbalanced pushes and pops, more containers than
// the pool holds, a full command buffer) is a programming error: it prints
// "Fatal error: <file>:<line>: assertion '<condition>' failed" and aborts.
#pragma once

#include <cstdint>

// Capacities of the context's fixed arrays.
constexpr int MU_COMMANDLIST_SIZE = 256 * 1024;
constexpr int MU_ROOTLIST_SIZE = 32;
constexpr int MU_CONTAINERSTACK_SIZE = 32;
constexpr int MU_CLIPSTACK_SIZE = 32;
constexpr int MU_IDSTACK_SIZE = 32;
constexpr int MU_LAYOUTSTACK_SIZE = 16;
constexpr int MU_CONTAINERPOOL_SIZE = 48;
constexpr int MU_TREENODEPOOL_SIZE = 48;
constexpr int MU_MAX_WIDTHS = 16;
constexpr int MU_MAX_FMT = 127;       // the text of a number being typed in
constexpr int MU_INPUTTEXT_SIZE = 32; // 31 characters and the terminator

// Results of ui_check_clip.
enum { UI_CLIP_NONE = 0, UI_CLIP_PART = 1, UI_CLIP_ALL = 2 };

enum {
    UI_COMMAND_JUMP = 1,
    UI_COMMAND_CLIP = 2,
    UI_COMMAND_RECT = 3,
    UI_COMMAND_TEXT = 4,
    UI_COMMAND_ICON = 5,
};

// Exact sizes of the commands in the buffer. A text command holds its fixed
// fields, then the text bytes and a terminator.
constexpr int UI_JUMP_COMMAND_SIZE = 12;
constexpr int UI_CLIP_COMMAND_SIZE = 24;
constexpr int UI_RECT_COMMAND_SIZE = 28;
constexpr int UI_TEXT_COMMAND_SIZE = 28; // plus the text length and its terminator
constexpr int UI_ICON_COMMAND_SIZE = 32;

// Colour slots; controls address the hover and focus variants as slot + 1 and + 2.
enum {
    UI_COLOR_TEXT,
    UI_COLOR_BORDER,
    UI_COLOR_WINDOWBG,
    UI_COLOR_TITLEBG,
    UI_COLOR_TITLETEXT,
    UI_COLOR_PANELBG,
    UI_COLOR_BUTTON,
    UI_COLOR_BUTTONHOVER,
    UI_COLOR_BUTTONFOCUS,
    UI_COLOR_BASE,
    UI_COLOR_BASEHOVER,
    UI_COLOR_BASEFOCUS,
    UI_COLOR_SCROLLBASE,
    UI_COLOR_SCROLLTHUMB,
    UI_COLOR_MAX
};

// Icons the toolkit emits (the host maps icon ids to pictures).
enum { UI_ICON_CLOSE = 1, UI_ICON_CHECK = 2, UI_ICON_COLLAPSED = 3, UI_ICON_EXPANDED = 4 };

// Result bits of controls.
enum { UI_RES_ACTIVE = 1, UI_RES_SUBMIT = 2, UI_RES_CHANGE = 4 };

// Option bits of windows and controls.
enum {
    UI_OPT_ALIGNCENTER = 1,
    UI_OPT_ALIGNRIGHT = 2,
    UI_OPT_NOINTERACT = 4,
    UI_OPT_NOFRAME = 8,
    UI_OPT_NORESIZE = 16,
    UI_OPT_NOSCROLL = 32,
    UI_OPT_NOCLOSE = 64,
    UI_OPT_NOTITLE = 128,
    UI_OPT_HOLDFOCUS = 256,
    UI_OPT_AUTOSIZE = 512,
    UI_OPT_POPUP = 1024,
    UI_OPT_CLOSED = 2048,
    UI_OPT_EXPANDED = 4096,
};

enum { UI_MOUSE_LEFT = 1, UI_MOUSE_RIGHT = 2, UI_MOUSE_MIDDLE = 4 };

enum { UI_KEY_SHIFT = 1, UI_KEY_CTRL = 2, UI_KEY_ALT = 4, UI_KEY_BACKSPACE = 8, UI_KEY_RETURN = 16 };

using UiId = uint32_t;
using UiFont = void*; // opaque, handed back to the measure callbacks

struct UiVec2 {
    int x, y;
};

// Screen pixels, origin top left, y down.
struct UiRect {
    int x, y, w, h;
};

struct UiColor {
    uint8_t r, g, b, a;
};

struct UiPoolItem {
    UiId id;
    int last_update; // frame the entry was last used in
};

// A decoded command as ui_next_command yields it; only the fields of its type
// are meaningful. `text` points into the command buffer and is terminated.
struct UiCommand {
    int type;
    int size;
    UiRect rect;   // clip, rect, icon
    UiColor color; // rect, text, icon
    UiFont font;   // text
    UiVec2 pos;    // text
    const char* text;
    int icon;
};

struct UiLayout {
    UiRect body;
    UiRect next;     // forced placement of the next item
    UiVec2 position; // cursor, relative to the body
    UiVec2 size;     // default width, row height
    UiVec2 max;      // furthest extent reached, relative to the body origin
    int widths[MU_MAX_WIDTHS];
    int items;
    int item_index;
    int next_row;  // y of the next row
    int next_type; // 0 none, 1 relative, 2 absolute
    int indent;
};

struct UiContainer {
    int head, tail; // buffer positions of the bracketing jump commands (-1 for panels)
    UiRect rect;
    UiRect body;
    UiVec2 content_size; // extent of what was laid out last frame
    UiVec2 scroll;
    int zindex;
    bool open;
};

struct UiStyle {
    UiFont font;
    UiVec2 size; // default control width and height
    int padding;
    int spacing;
    int indent;
    int title_height;
    int scrollbar_size;
    int thumb_size;
    UiColor colors[UI_COLOR_MAX];
};

template <typename T, int N>
struct UiStack {
    int idx;
    T items[N];
};

struct UiContext;

using UiTextWidthFn = int (*)(UiFont font, const char* text, int len); // len -1: up to the terminator
using UiTextHeightFn = int (*)(UiFont font);
using UiDrawFrameFn = void (*)(UiContext* ctx, UiRect rect, int colorid);

struct UiContext {
    UiTextWidthFn text_width;
    UiTextHeightFn text_height;
    UiDrawFrameFn draw_frame;
    UiStyle style_value;
    UiStyle* style; // the style in use; points at style_value
    UiId hover;
    UiId focus;
    UiId last_id;
    UiRect last_rect;
    int last_zindex;
    bool updated_focus; // the focused control was seen this frame
    int frame;
    UiContainer* hover_root;
    UiContainer* next_hover_root;
    UiContainer* scroll_target;
    char number_edit_buf[MU_MAX_FMT];
    UiId number_edit;
    struct {
        int idx;
        char items[MU_COMMANDLIST_SIZE];
    } command_list;
    UiStack<UiContainer*, MU_ROOTLIST_SIZE> root_list;
    UiStack<UiContainer*, MU_CONTAINERSTACK_SIZE> container_stack;
    UiStack<UiRect, MU_CLIPSTACK_SIZE> clip_stack;
    UiStack<UiId, MU_IDSTACK_SIZE> id_stack;
    UiStack<UiLayout, MU_LAYOUTSTACK_SIZE> layout_stack;
    UiPoolItem container_pool[MU_CONTAINERPOOL_SIZE];
    UiContainer containers[MU_CONTAINERPOOL_SIZE];
    UiPoolItem treenode_pool[MU_TREENODEPOOL_SIZE];
    UiVec2 mouse_pos;
    UiVec2 last_mouse_pos;
    UiVec2 mouse_delta;
    UiVec2 scroll_delta;
    int mouse_down;
    int mouse_pressed;
    int key_down;
    int key_pressed;
    char input_text[MU_INPUTTEXT_SIZE];
};

UiRect ui_rect(int x, int y, int w, int h);
UiColor ui_color(int r, int g, int b, int a);

// Zeroes the whole context and installs the default frame drawer and style.
// The host then sets text_width and text_height.
void ui_init(UiContext* ctx);
void ui_begin(UiContext* ctx);
// Checks that every push was matched, applies scrolling, focus expiry and
// bring-to-front, and links the root containers back to front.
void ui_end(UiContext* ctx);
void ui_set_focus(UiContext* ctx, UiId id);
UiId ui_get_id(UiContext* ctx, const void* data, int size);
void ui_push_id(UiContext* ctx, const void* data, int size);
void ui_pop_id(UiContext* ctx);
void ui_push_clip_rect(UiContext* ctx, UiRect rect);
void ui_pop_clip_rect(UiContext* ctx);
UiRect ui_get_clip_rect(UiContext* ctx);
int ui_check_clip(UiContext* ctx, UiRect r);
UiContainer* ui_get_current_container(UiContext* ctx);
// Finds (or takes the oldest pool entry for) the container of an id; none
// with UI_OPT_CLOSED when it does not exist yet.
UiContainer* ui_get_container(UiContext* ctx, UiId id, int opt);
UiContainer* ui_get_container(UiContext* ctx, const char* name);
void ui_bring_to_front(UiContext* ctx, UiContainer* cnt);

// Input, fed by the host between frames.
void ui_input_mousemove(UiContext* ctx, int x, int y);
void ui_input_mousedown(UiContext* ctx, int x, int y, int btn);
void ui_input_mouseup(UiContext* ctx, int x, int y, int btn);
void ui_input_scroll(UiContext* ctx, int x, int y);
void ui_input_keydown(UiContext* ctx, int key);
void ui_input_keyup(UiContext* ctx, int key);
// Appends typed UTF-8 text; what does not fit in the frame's 31 bytes is
// dropped at a character boundary (with a warning).
void ui_input_text(UiContext* ctx, const char* text);

// Walks the command list from *pos (start with 0), following jumps; fills
// *cmd with the next drawing command and returns false at the end.
bool ui_next_command(UiContext* ctx, int* pos, UiCommand* cmd);
void ui_set_clip(UiContext* ctx, UiRect rect);
void ui_draw_rect(UiContext* ctx, UiRect rect, UiColor color);
void ui_draw_box(UiContext* ctx, UiRect rect, UiColor color);
void ui_draw_text(UiContext* ctx, UiFont font, const char* str, int len, UiVec2 pos, UiColor color);
void ui_draw_icon(UiContext* ctx, int id, UiRect rect, UiColor color);

void ui_layout_row(UiContext* ctx, int items, const int* widths, int height);
void ui_layout_width(UiContext* ctx, int width);
void ui_layout_height(UiContext* ctx, int height);
void ui_layout_begin_column(UiContext* ctx);
void ui_layout_end_column(UiContext* ctx);
void ui_layout_set_next(UiContext* ctx, UiRect r, bool relative);
UiRect ui_layout_next(UiContext* ctx);

void ui_draw_control_frame(UiContext* ctx, UiId id, UiRect rect, int colorid, int opt);
void ui_draw_control_text(UiContext* ctx, const char* str, UiRect rect, int colorid, int opt);
bool ui_mouse_over(UiContext* ctx, UiRect rect);
void ui_update_control(UiContext* ctx, UiId id, UiRect rect, int opt);

void ui_text(UiContext* ctx, const char* text);
void ui_label(UiContext* ctx, const char* text);
int ui_button(UiContext* ctx, const char* label, int icon, int opt);
int ui_checkbox(UiContext* ctx, const char* label, int* state);
int ui_textbox_raw(UiContext* ctx, char* buf, int bufsz, UiId id, UiRect r, int opt);
int ui_textbox(UiContext* ctx, char* buf, int bufsz, int opt);
int ui_slider(UiContext* ctx, float* value, float low, float high, const char* fmt, int opt);
int ui_number(UiContext* ctx, float* value, float step, const char* fmt, int opt);
int ui_header(UiContext* ctx, const char* label);

int ui_begin_window(UiContext* ctx, const char* title, UiRect rect, int opt);
void ui_end_window(UiContext* ctx);
void ui_open_popup(UiContext* ctx, const char* name);
int ui_begin_popup(UiContext* ctx, const char* name);
void ui_end_popup(UiContext* ctx);
void ui_begin_panel(UiContext* ctx, const char* name, int opt);
void ui_end_panel(UiContext* ctx);
