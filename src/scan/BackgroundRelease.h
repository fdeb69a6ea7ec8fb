#pragma once
// Frees what a finished scan leaves behind on a thread of its own. Freeing a large scan walks every
// record it made (a hundred thousand messages take tens of milliseconds); the thread that ran the
// scan hands its engine over and goes on at once, to report the scan's end.
//
// ReleaseInBackground: the last reference to the object is dropped on the release thread, after
// every object handed over before it (one thread, in the order of the hand-overs). When that thread
// cannot be started, the object is freed on the calling thread. Whatever the object's destructor
// reaches must outlive its release: the owner of such things calls WaitForBackgroundReleases first.
//
// WaitForBackgroundReleases: returns once everything handed over before the call is freed. Never
// call it from a destructor that runs on the release thread.
//
// At process exit (static destruction) what is still handed over is freed and the thread joined.

#include <memory>

void ReleaseInBackground(std::shared_ptr<void> object);
void WaitForBackgroundReleases();
