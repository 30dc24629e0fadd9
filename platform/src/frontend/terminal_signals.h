// Signals while the terminal front end holds the terminal. The handlers do only what is safe in a
// signal handler: they write bytes prepared beforehand, set the terminal modes saved beforehand,
// set flags and write to a pipe that the input loop watches. Everything else (re-establishing
// the terminal after the process was continued, redrawing, taking a new size) is done by the
// front end when it next looks at the pipe.
//
// SIGTERM, SIGHUP, SIGINT, SIGQUIT: the terminal is given back, the kept text (an error box's) is
// written to standard error, and the process ends by the signal. SIGTSTP (Ctrl+Z): the terminal is
// given back and the process stops; SIGCONT: the front end is told to take the terminal again.
// SIGWINCH: the handler that was there (ncurses') runs, and the pipe wakes the input loop.
#pragma once
#include <termios.h>

#include <string>

namespace w32 {

// Installs the handlers of the signals that end or stop the process (once a process). Called
// before ncurses takes the terminal, so that ncurses installs no handlers of its own for them.
void InstallTerminalSignals();
// Adds the SIGWINCH handler over ncurses' own (which it keeps calling). Called after ncurses
// took the terminal.
void WatchTerminalResizes();

// What a handler does to give the terminal back: `toTerminal` written to standard output, the
// terminal's modes set to `modes`, and (only when the process ends) `toStderr` written to standard
// error. Until armed, and after Disarm, the handlers give nothing back.
void ArmTerminalRestore(const std::string& toTerminal, const termios& modes, const std::string& toStderr);
void DisarmTerminalRestore();

// The pipe's end to watch for reading: it becomes readable when the process was continued or the
// terminal's size changed. -1 before InstallTerminalSignals.
int TerminalSignalFd();
// Empties the pipe; true when the process was continued since the last call.
bool TakeContinued();

}  // namespace w32
