// Drawing a toolkit screen: the frame between ui_begin and ui_end, then the
// command list with blending and scissoring, in window pixels.
#pragma once

struct Screen;

void ui_pass_render(Screen* screen, float scale_x, float scale_y);

// Text and pictures are drawn by the font and texture modules once loaded;
// until then only rectangles and clips are drawn.
extern void (*ui_pass_text_hook)(const char* text, float x, float y, float height,
                                 const unsigned char rgba[4]);
// Draws a flag cell of png/ui/flags.png (u, v: cell origin in texture space)
// or an icon texture at (x, y) with the size given.
extern void (*ui_pass_flag_hook)(float u, float v, float x, float y, float w, float h,
                                 const unsigned char rgba[4]);
extern void (*ui_pass_icon_hook)(void* texture, float x, float y, float w, float h);
