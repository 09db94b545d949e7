// Drives one fixed screen of the UI toolkit (windows, a popup, a scrolled
// panel, headers, every control) with random mouse, key and text input over
// many frames. No input may trip a check, and after every frame the jump
// chain must reach every command exactly once.
#include "fuzz_log.h"
#include "microui/microui.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Treats the input as a sequence of opcodes: most queue mouse, wheel, key or text events on one
// shared context, the others run a frame. A frame goes through ui_begin, draw_screen and ui_end,
// and only then does check_commands read the finished command list. The context and the values
// behind the controls are static and are set up again at the start of each input. Text is measured
// by fixed-size callbacks, installed between ui_init and the first frame, so the layout needs no
// font.
int text_width(UiFont, const char* text, int len) {
    // A negative len means the whole string: "abc" with -1 is 21 wide.
    return 7 * (len < 0 ? static_cast<int>(strlen(text)) : len);
}
int text_height(UiFont) {
    return 12;
}

// The values the controls edit; they must outlive a frame, because each frame draws from them and
// writes back to them.
struct Screen {
    int check = 0;
    float slider = 0.5f;
    float volume = 3.0f;
    float number = 10.0f;
    char name[16] = "player";
    char address[64] = "";
    int picked = -1;
};

void draw_screen(UiContext* ctx, Screen* s) {
    if (ui_begin_window(ctx, "Main", ui_rect(40, 20, 500, 420), UI_OPT_NOCLOSE)) {
        if (ui_header(ctx, "Settings")) {
            // A negative width is measured from the right edge: -60 leaves room for the last
            // column, and -1 fills what remains.
            int widths[] = {120, -60, -1};
            ui_layout_row(ctx, 3, widths, 0);
            ui_label(ctx, "Name");
            // The id is made from the bytes of this pointer, so it follows the buffer's address
            // and stays the same while the text is edited.
            char* field = s->name;
            ui_textbox_raw(ctx, s->name, sizeof s->name, ui_get_id(ctx, &field, sizeof field),
                           ui_layout_next(ctx), 0);
            // Ids depend on the enclosing one, so the popup must be begun and opened under the
            // same pushed id to mean the same container.
            ui_push_id(ctx, "help", 4);
            if (ui_begin_popup(ctx, "Help")) {
                int w[] = {text_width(nullptr, "a longer help text that wraps", -1)};
                ui_layout_row(ctx, 1, w, 0);
                ui_text(ctx, "a longer help text that wraps\n\nover lines");
                ui_end_popup(ctx);
            }
            // The popup's begin call has already run in this frame, so a click shows its contents
            // from the next frame on.
            if (ui_button(ctx, "?", 0, UI_OPT_ALIGNCENTER) & UI_RES_SUBMIT) {
                ui_open_popup(ctx, "Help");
            }
            ui_pop_id(ctx);
            ui_label(ctx, "Slider");
            ui_slider(ctx, &s->slider, 0.0f, 1.0f, "%.2f", 0);
            ui_checkbox(ctx, "", &s->check);
            ui_label(ctx, "Volume");
            ui_slider(ctx, &s->volume, 0.0f, 10.0f, "", UI_OPT_ALIGNCENTER);
            // Uses up the row's third cell so that the next label starts a new row.
            ui_layout_next(ctx);
            ui_label(ctx, "Number");
            ui_number(ctx, &s->number, 0.1f, "%.2f", 0);
            ui_layout_next(ctx);
        }
        if (ui_header(ctx, "Help text")) {
            int fill[] = {-1};
            ui_layout_row(ctx, 1, fill, 0);
            ui_text(ctx, "To edit a value directly, [SHIFT]+LMB on it. Words wrap at spaces.\nA new line.");
        }
        int row[] = {-90, -1};
        ui_layout_row(ctx, 2, row, 0);
        if (ui_textbox(ctx, s->address, sizeof s->address, 0) & UI_RES_SUBMIT) {
            s->address[0] = '\0';
        }
        ui_button(ctx, "Join", 16, UI_OPT_ALIGNRIGHT);
        int fill[] = {-1};
        ui_layout_row(ctx, 1, fill, -1);
        ui_begin_panel(ctx, "Servers", 0);
        int cells[] = {60, 20, -80, -1};
        ui_layout_row(ctx, 4, cells, 0);
        for (int i = 0; i < 60; i++) {
            char label[24];
            snprintf(label, sizeof label, "server %d", i);
            // The rows repeat the same button labels; mixing in the index keeps their ids apart.
            ui_push_id(ctx, &i, sizeof i);
            int clicked = ui_button(ctx, "12/32", 0, UI_OPT_ALIGNCENTER | UI_OPT_NOFRAME);
            clicked |= ui_button(ctx, "", 64 + i, UI_OPT_NOFRAME);
            clicked |= ui_button(ctx, label, 0, 0);
            // The column takes the fourth cell, after the three buttons, so each server fills
            // exactly one row.
            ui_layout_begin_column(ctx);
            ui_label(ctx, "ping");
            ui_layout_end_column(ctx);
            ui_pop_id(ctx);
            if (clicked) {
                s->picked = i;
            }
        }
        ui_end_panel(ctx);
        ui_end_window(ctx);
    }
    if (ui_begin_window(ctx, "Dialog", ui_rect(300, 200, 250, 150), UI_OPT_AUTOSIZE)) {
        int two[] = {-80, -1};
        ui_layout_row(ctx, 2, two, 0);
        ui_label(ctx, "Really?");
        ui_button(ctx, "Close", 0, UI_OPT_ALIGNCENTER);
        ui_end_window(ctx);
    } else {
        // Closed through its close button: bring it back as a screen would.
        UiContainer* c = ui_get_container(ctx, "Dialog");
        c->open = true;
    }
}

// Walks the buffer linearly and along the jump chain: both must see the same
// drawing commands, or the drawing order would drop or repeat some.
void check_commands(UiContext* ctx) {
    int linear = 0;
    int pos = 0;
    while (pos < ctx->command_list.idx) {
        int type, size;
        memcpy(&type, ctx->command_list.items + pos, 4);
        memcpy(&size, ctx->command_list.items + pos + 4, 4);
        // The type and size fields alone take 8 bytes. Refusing anything smaller also guarantees
        // that pos advances, as a size of 0 would loop forever.
        if (size < 8 || type < UI_COMMAND_JUMP || type > UI_COMMAND_ICON) {
            fprintf(stderr, "bad command at %d: type %d size %d\n", pos, type, size);
            abort();
        }
        // Jumps only link commands and are not returned by ui_next_command, so they are left out
        // of the count.
        linear += type != UI_COMMAND_JUMP;
        pos += size;
    }
    // A last command with too large a size carries pos beyond the end: one of 20 bytes at 90 gives
    // 110 where idx is 100.
    if (pos != ctx->command_list.idx) {
        fprintf(stderr, "commands overrun the used buffer\n");
        abort();
    }
    int walked = 0;
    pos = 0;
    UiCommand cmd;
    while (ui_next_command(ctx, &pos, &cmd)) {
        walked++;
        // The size must cover the fixed part, the text and its terminator: "abc" needs
        // UI_TEXT_COMMAND_SIZE + 4.
        if (cmd.type == UI_COMMAND_TEXT && strlen(cmd.text) + 1 + UI_TEXT_COMMAND_SIZE != size_t(cmd.size)) {
            fprintf(stderr, "text command size does not match its text\n");
            abort();
        }
    }
    if (walked != linear) {
        fprintf(stderr, "jump chain reached %d of %d commands\n", walked, linear);
        abort();
    }
}

UiContext ctx;
Screen screen;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = fuzz_log_quiet();
    (void)quiet;
    ui_init(&ctx);
    ctx.text_width = text_width;
    ctx.text_height = text_height;
    screen = Screen();

    size_t i = 0;
    // Yields 0 once the input is used up, so an opcode cut off at the end still gets its operands.
    auto next = [&]() -> uint8_t { return i < size ? data[i++] : 0; };
    auto run_frame = [&]() {
        ui_begin(&ctx);
        draw_screen(&ctx, &screen);
        ui_end(&ctx);
        check_commands(&ctx);
    };
    int frames = 0;
    // Each pass consumes at least the opcode byte, so the loop ends even without frames; the cap
    // bounds the time spent drawing.
    while (i < size && frames < 400) {
        uint8_t op = next();
        switch (op % 10) {
        case 0: // absolute move over the window area (and a bit outside)
        {
            // One byte spans -40 to 725 across and, below, -20 to 490 down.
            int x = next() * 3 - 40;
            int y = next() * 2 - 20;
            ui_input_mousemove(&ctx, x, y);
            break;
        }
        case 1:
            ui_input_mousedown(&ctx, ctx.mouse_pos.x, ctx.mouse_pos.y, 1 << (next() % 3));
            break;
        case 2:
            ui_input_mouseup(&ctx, ctx.mouse_pos.x, ctx.mouse_pos.y, 1 << (next() % 3));
            break;
        case 3:
            ui_input_scroll(&ctx, 0, static_cast<int8_t>(next()) * 8);
            break;
        case 4:
            ui_input_keydown(&ctx, 1 << (next() % 5));
            break;
        case 5:
            ui_input_keyup(&ctx, 1 << (next() % 5));
            break;
        case 6: // typed text, any bytes but the terminator, sometimes more than a frame holds
        {
            char text[48];
            // At most 39 bytes, which leaves room in text for the terminator.
            int n = next() % 40;
            for (int k = 0; k < n; k++) {
                uint8_t b = next();
                text[k] = static_cast<char>(b ? b : 'a');
            }
            text[n] = '\0';
            ui_input_text(&ctx, text);
            break;
        }
        case 9: // small relative move (drags)
            // The signed byte divided by 4 gives steps of -32 to 31 from the current position.
            ui_input_mousemove(&ctx, ctx.mouse_pos.x + static_cast<int8_t>(next()) / 4,
                               ctx.mouse_pos.y + static_cast<int8_t>(next()) / 4);
            break;
        // Remainders 7 and 8 land here, so events queued by several opcodes can meet in one frame.
        default:
            run_frame();
            frames++;
            break;
        }
    }
    // Handles events queued after the last frame opcode, and gives even an empty input one checked
    // frame.
    run_frame();
    return 0;
}
