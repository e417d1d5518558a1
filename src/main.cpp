// Start-up, the command loop and the execution of one key, the exit and keyboard-macro commands.
// Owns the first window record (allocated by edinit), the start-up options and the test-only
// teardown that frees every buffer, window and kill chunk and resets the shared globals.
#include <algorithm>
#include <cstdlib>
#include <new>

#include "velto.h"

namespace velto {

namespace {

// Free a buffer's lines, its header and the record itself, without asking or unlinking.
void free_buffer_record(Buffer *bp) {
    Line *lp = bp->header->next;
    while (lp != bp->header) {
        Line *next = lp->next;
        ::operator delete(lp);
        lp = next;
    }
    ::operator delete(bp->header);
    delete bp;
}

void free_all_buffers() {
    while (bheadp != nullptr) {
        Buffer *next = bheadp->next;
        free_buffer_record(bheadp);
        bheadp = next;
    }
}

void free_all_windows() {
    while (wheadp != nullptr) {
        Window *next = wheadp->next;
        delete wheadp;
        wheadp = next;
    }
}

void reset_text_and_screen_globals() {
    curbp = nullptr;
    blistp = nullptr;
    kbufh = kbufp = nullptr;
    kused = KBLOCK;
    curwp = nullptr;
    swindow = nullptr;
    sgarbf = TRUE;
    mpresf = FALSE;
    discmd = TRUE;
    ttrow = ttcol = 999;
    vtrow = vtcol = 0;
    currow = curcol = 0;
    lbound = taboff = scrflags = 0;
    scrollcount = 1;
    displaying = TRUE;
    chg_width = 0;
    chg_height = 0;
    eolexist = TRUE;
    revexist = FALSE;
    hangup_signal = 0;
    terminal_gone = 0;
}

void reset_command_globals() {
    gmode = 0;
    gflags = 1;
    fillcol = 72;
    tabmask = 7;
    tabsize = 0;
    thisflag = lastflag = 0;
    restflag = nullflag = FALSE;
    gasave = gacount = 256;
    curgoal = 0;
    justflag = FALSE;
    overlap = 0;
}

void reset_input_and_macro_globals() {
    metac = KEY_CTRL | '[';
    ctlxc = KEY_CTRL | 'X';
    reptc = KEY_CTRL | 'U';
    abortc = KEY_CTRL | 'G';
    quotec = 0x11;
    lastkey = 0;
    kbdmode = kbdrep = 0;
    disinp = TRUE;
    std::fill(std::begin(kbdm), std::end(kbdm), 0);
    kbdptr = kbdend = kbdm;
    keytab = copy_defaults();
    clexec = FALSE;
    execstr = nullptr;
    cmdstatus = TRUE;
    execlevel = 0;
    copy_to(sres, "NORMAL");
    cryptflag = FALSE;
}

} // namespace

// Create the buffer name, the invisible list buffer and the one window that shows name from its
// header line and covers every row above its mode line and the message line.
void edinit(const char *name) {
    Buffer *bp = bfind(name, TRUE, 0);
    blistp = bfind("*List*", TRUE, BUF_INVISIBLE);
    Window *wp = new (std::nothrow) Window{};
    if (bp == nullptr || blistp == nullptr || wp == nullptr) {
        // The terminal is already in raw mode: give it back before leaving.
        term.close();
        term.kclose();
        std::exit(1);
    }
    curbp = bp;
    wheadp = curwp = wp;
    wp->buffer = bp;
    bp->nwindows = 1;
    wp->topline = wp->dotline = bp->header;
    wp->dotoff = 0;
    wp->markline = nullptr;
    wp->markoff = 0;
    wp->toprow = 0;
    wp->nrows = static_cast<std::uint8_t>(term.lastrow - 1);
    wp->force = 0;
    wp->flags = WIN_HARD | WIN_MODE;
}

int rdonly() {
    term.beep();
    mlwrite("(Key illegal in VIEW mode)");
    return FALSE;
}

int resterr() {
    term.beep();
    mlwrite("(That command is RESTRICTED)");
    return FALSE;
}

void teardown_editor() {
    free_all_buffers();
    free_all_windows();
    kdelete();
    vtfree();
    reset_text_and_screen_globals();
    reset_command_globals();
    reset_input_and_macro_globals();
}

} // namespace velto
