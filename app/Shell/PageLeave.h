#pragma once

// What the shell gives back when the user leaves a page: the stores' caches
// of the days that page showed. What the next page asks for is made again.

namespace ZurevEdaveMac {

struct AppServices;

namespace PageLeave {

void releaseCaches(AppServices &services);

}  // namespace PageLeave
}  // namespace ZurevEdaveMac
