// What the platform does when the process starts and ends, around the program's WinMain:
// registering the standard window classes, choosing the front end, restoring the terminal.
#pragma once

namespace w32 {
using ProcessHook = void (*)();
// Subsystems register their start and end steps from static initialisers.
void AddProcessAttachHook(ProcessHook hook);
void AddProcessDetachHook(ProcessHook hook);
void ProcessAttach();
void ProcessDetach();
}  // namespace w32
