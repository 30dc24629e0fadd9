// The thread is about to wait for something slower than drawing the screen: a sync to the disk,
// the registry store while another process holds it, a slow disk. Whoever keeps something for
// later that the user should see by now (the desktop holds back changes that come faster than
// the screen is worth redrawing) is told first, so that nothing stays unshown through the wait.
#pragma once

namespace w32 {

using BeforeWaitingHook = void (*)();
// One hook for the process (the front end's); null removes it.
void SetBeforeWaitingHook(BeforeWaitingHook hook);
// Called by the waits themselves, on any thread; the hook runs only on the thread that set it,
// and never inside itself.
void BeforeWaiting();
// True while this thread runs the hook: it is inside a platform call then, which may hold what
// closing the machine takes.
bool InsideWaitHook();

}  // namespace w32
