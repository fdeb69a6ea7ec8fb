#pragma once
// What the allocator keeps of the memory a program frees. Where the program runs on jemalloc each
// call tells it so; elsewhere (the sanitizer builds, on the C library's allocator) they do nothing.

// This thread keeps no freed blocks of its own from now on.
void StopThreadCache();

// The blocks this thread's cache holds go back to the arena, and every page of the arenas that
// holds no block goes back to the system now instead of after the decay time: for a phase that
// freed much of what it allocated, before one that allocates as much in other sizes (the pages
// left would otherwise stay beside the new ones).
void ReleaseFreedPages();
