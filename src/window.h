// window: the list of windows, splitting, deleting, resizing and scrolling them, the screen
// size and width commands, and the window hook.
#ifndef VELTO_WINDOW_H
#define VELTO_WINDOW_H

#include "core.h"

namespace velto {

Window *wpopup();
int getwpos();
void cknewwindow();

// After a change that can leave dot far from where the window looked (a paste, an undo or a
// redo): each window on the current buffer that shows dot and the end of the buffer with empty
// rows below it, while text above its top is hidden, is framed again around dot (WIN_FORCE, the
// middle row) at the next redisplay.
void show_text_before_dot();
void show_from_top(Buffer *bp); // every window on bp at its first line, without a mark

int refresh(int f, int n);
int reposition(int f, int n);
int nextwind(int f, int n);
int prevwind(int f, int n);
int mvupwind(int f, int n);
int mvdnwind(int f, int n);
int onlywind(int f, int n);
int delwind(int f, int n);
int splitwind(int f, int n);
int enlargewind(int f, int n);
int shrinkwind(int f, int n);
int resize(int f, int n);
int savewnd(int f, int n);
int restwnd(int f, int n);
int newsize(int f, int n);
int newwidth(int f, int n);

// curwp and wheadp, the current window and the top one, are in core.h; swindow, the window
// save-window remembers, is layout.h's.

// The window records, audited (check.h): the current one listed, each showing a buffer, and
// together tiling the screen down to the message line.
void audit_windows(Audit &audit);

} // namespace velto

#endif
