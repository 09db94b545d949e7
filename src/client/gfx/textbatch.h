// Batched text: glyph quads waiting to be drawn, one queue per font atlas,
// each queue one draw call when it goes out.
//
// Between text_batch_begin and text_batch_end, text_draw queues its glyphs
// (each in the colour it was given) instead of drawing them. Draws that touch
// disjoint pixels may go out in any order and give the same picture, so a
// queue waits for as long as nothing overlaps it: whatever is drawn over the
// area a queue covers (a box, a picture, text of another atlas) sends that
// queue out first, so that it lands on top as it would have. The texture
// draws call text_batch_flush_area with the area they are about to cover; a
// draw that cannot say where it lands calls text_batch_flush. Outside a batch
// every text goes out at once. Main thread only.
#pragma once

// The glyph capacity of one queue; a longer run of text goes out in several
// draw calls.
constexpr int TEXT_BATCH_GLYPHS = 4096;
// Atlases with text waiting at the same time; one more sends the fullest out.
constexpr int TEXT_BATCH_QUEUES = 6;

void text_batch_begin();
void text_batch_end();
// Sends out every queue.
void text_batch_flush();
// Sends out every queue whose text may touch the pixels of the box from
// (x0, y0) to (x1, y1) (window pixels, any corner order).
void text_batch_flush_area(float x0, float y0, float x1, float y1);
// False turns every batch into direct drawing (one draw call per text, and
// per marker on the HUD's maps, which are drawn in runs too): the picture to
// compare the batched one with, and the cost without batches.
extern bool text_batching;

// For the font module: one glyph quad, corners in window pixels (x0, y0 top
// left, x1, y1 bottom right, y up) and atlas coordinates, in colour rgba.
struct TextBatchQuad {
    short x0, y0, x1, y1;
    float s0, t0, s1, t1;
};
// Makes room for text drawn from the atlas texture `atlas` (a GL texture
// name) covering the box (x0, y0)-(x1, y1): sends out the other queues it
// overlaps and returns the queue's index. The font module flushes before it
// deletes an atlas, so a name is never queued for two atlases.
int text_batch_open(unsigned int atlas, float x0, float y0, float x1, float y1);
// Adds a quad to the queue (sending it out first when full).
void text_batch_add(int queue, const TextBatchQuad& quad, const float rgba[4]);
// After each text: in direct drawing the queue goes out now.
void text_batch_close(int queue);
