// layout: the windows laid out on the screen. The window list fitted to a new number of rows
// (the windows below the last text row go) or columns, which the screen-size commands and a size
// change of the terminal both ask for; the window records freed (every one goes through
// free_window); a window leaving its buffer. The saved window of save-window is forgotten when
// its record goes.
#ifndef VELTO_LAYOUT_H
#define VELTO_LAYOUT_H

#include "core.h"
#include "globals.h"

namespace velto {

// The screen laid out with rows rows, MINROWS .. term.maxrows + 1 (the message line included):
// the bottom window grows to the new last text row, or the windows that would start below it go
// and the last one kept ends on it. False when the screen has that many rows already: nothing
// changed. The caller has the screen redrawn (sgarbf).
bool lay_out_rows(int rows);
// The screen laid out with cols columns, MINCOLS .. term.maxcols, the horizontal-scroll margin
// and step taken from the width; every window is drawn again. The caller has the screen redrawn.
void lay_out_cols(int cols);

Window *bottom_window();
// A window stops showing its buffer: the count drops, and the last window leaves its dot and
// mark in the buffer.
void detach_window(Window *wp);
// Detach a window from its buffer and free its record. A remembered window that goes is
// forgotten, so that restore-window cannot mistake a later window at the same address for it.
void free_window(Window *wp);
void free_windows(); // test teardown: free every window record

inline Window *swindow = nullptr; // the window remembered by save-window
// The registry (globals.h) puts these back for the next test.
extern const Registered layout_globals; // in layout.cpp

} // namespace velto

#endif
