#pragma once

// What the shell gives back when the user leaves a page: the stores' caches
// of the days that page showed and the fact store's page cache. What the
// next page asks for is made or read again.

namespace ZurevEdaveMac {

struct AppServices;

namespace PageLeave {

void releaseCaches(AppServices &services);
// The fact store connection's page cache alone.
void releaseFactStoreCache(AppServices &services);

}  // namespace PageLeave
}  // namespace ZurevEdaveMac
