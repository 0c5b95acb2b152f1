#pragma once

namespace ZurevEdaveMac {

// Building a long day takes tens of megabytes that the next build needs
// again. By default the C library hands freed memory back to the system as
// soon as a few megabytes lie free at the top of the heap, and every page it
// takes back later costs a fault (about a third of a 20,000-session day's
// build). Called once at launch: up to 64 MB stay free for the next build,
// and blocks under 32 MB come from the heap.
void keepMemoryForDayBuilds();

}  // namespace ZurevEdaveMac
