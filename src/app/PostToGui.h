#pragma once
// Handing work to the main thread: the one way a task thread, the device watch or a picture loader
// has something run on the main thread, and the way a widget defers a call to a later turn of the
// event loop.
//
//   PostToGui(this, [this, ticket, image] { Apply(ticket, image); });
//
// The call runs on the receiver's thread (the main thread for every widget, page and manager) in a
// later turn of its event loop, calls to one receiver in the order they were posted. A receiver
// deleted before that drops the call (and frees what it holds). The receiver must still exist while
// PostToGui runs: a caller on another thread keeps it by its own guard (a pool waited for, a task
// joined, before the receiver goes), and a call that arrives late for what it carries is told by
// the receiver's own generation number or ticket.
//
// The one other way is kept on purpose: the scan hands its records to the results page through an
// inbox the page's 0.1 s timer drains (NSSalvaneView::Hand, DrainInbox). A scan hands thousands of
// record lists; taken in batches per tick, each page grows once per tick rather than once per list,
// and the progress shown is read at the same tick. docs/architecture.md, "Threads", lists both.

#include <functional>

class QObject;

void PostToGui(QObject* receiver, std::function<void()> call);
