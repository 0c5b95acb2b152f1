// Linked into the application and the benchmark programs, never into a
// sanitized build: the process's heap is jemalloc. Its threads allocate
// from caches and arenas of their own, so the window's thread does not
// wait on an arena's lock while a worker frees into it; the pages freed go
// back to the system about a second later, from jemalloc's own thread, and
// at once at the quiet moments of the heap's give-back.

extern "C" {
extern const char *malloc_conf;
const char *malloc_conf = "background_thread:true,dirty_decay_ms:1000,muzzy_decay_ms:0";
}
