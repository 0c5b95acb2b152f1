#pragma once

namespace ZurevEdaveMac {

// Routes the shell's timeline destination to the timeline page, which follows
// the stores and the selected day itself.
void registerTimelinePage();

}  // namespace ZurevEdaveMac
