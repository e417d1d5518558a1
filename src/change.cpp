// The listeners to changes of text and the places held outside windows and buffers. The lists
// are filled as units start to listen, most of them by static initialisers before main; they
// are constant-initialised, so that the order in which units start does not matter.
#include "change.h"
#include "globals.h"

#include <cstdio>
#include <cstdlib>

namespace velto {

// The registrations of the globals of change.h with the registry (globals.h).
const Kept change_globals{"filled before main by the units that listen and hold places",
                          change_listeners, change_listener_count, held_places, held_place_count};
const Kept kept_line_count{"only grows: a count taken before is never met again", lines_released};

bool listen_to_changes(ChangeListener listener) {
    if (change_listener_count == MAX_LISTENERS)
        return false;
    change_listeners[static_cast<std::size_t>(change_listener_count++)] = listener;
    return true;
}

void stop_listening(ChangeListener listener) {
    int kept = 0;
    for (int i = 0; i < change_listener_count; ++i)
        if (change_listeners[static_cast<std::size_t>(i)] != listener)
            change_listeners[static_cast<std::size_t>(kept++)] =
                change_listeners[static_cast<std::size_t>(i)];
    change_listener_count = kept;
}

// The places are fixed in number when the program is built: one too many is a fault of the
// build, found the first time the program starts.
void hold_place(HeldPlace held) {
    if (held_place_count == MAX_HELD_PLACES) {
        std::fputs("velto: too many held places\n", stderr);
        std::abort();
    }
    held_places[static_cast<std::size_t>(held_place_count++)] = held;
}

} // namespace velto
