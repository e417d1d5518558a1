// mouse: what the mouse does while the editor takes it ($mouse): a click moves dot and makes its
// window current, the wheel scrolls the window under the pointer, a drag sets the region.
#ifndef VELTO_MOUSE_H
#define VELTO_MOUSE_H

#include <cstdint>

#include "core.h"
#include "globals.h"

namespace velto {

// The report the key reader took (mouse_report, input.h), acted on: the command loop runs it
// for KEY_MOUSE. The left button moves dot, the wheel scrolls; every other report does nothing.
int mouse_command();

inline constexpr int WHEEL_LINES = 3; // lines one turn of the wheel scrolls

// The left button held since it went down in a window's text: where, as a line number and an
// offset in the buffer that window showed, so that a text changed meanwhile leaves no stale
// place. A drag sets the mark there once dot has moved away from it.
struct Drag {
    const Window *window = nullptr; // null: no drag
    const Buffer *buffer = nullptr;
    std::int32_t line = 0;
    std::int32_t off = 0;
    bool marked = false; // the drag set the mark
};
inline Drag drag; // the drag in progress
// The registry (globals.h) puts it back for the next test.
extern const Registered mouse_globals; // in mouse.cpp

} // namespace velto

#endif
