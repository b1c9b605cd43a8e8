// How a run on POSIX ends: an undo stack that puts the host back, signals turned into an
// orderly end, and the final screen left on standard output.
#pragma once

#include "platform/types.h"

using UndoStep = void (*)();
// Registers the undo of a set-up step; every way out of the run calls the steps in reverse.
void undo_push(UndoStep step);

// Ends the run: unwinds the undo stack, writes the final screen's text and exits with `status`.
[[noreturn]] void platform_exit(int status);
// Ends the run with a one-line message on standard error and exit status 3.
[[noreturn]] void platform_input_lost(const char* message);

// Ends the run by a pending termination signal, if one arrived. Called at every place that
// may wait or write, since the handler itself only records the signal.
void signals_check();
// Readable when a termination signal is pending: poll it beside the key source.
int signal_wake_fd();

// Each service's start-of-run state.
void memory_reset();
void drives_reset(); // C: at the current directory, other drives from VANTREL_DRIVE_x
void keys_reset();   // keys from standard input: the terminal, or one byte per key

// The terminal (ncurses), a terminal that cannot place its cursor (the screen's text is printed
// when it changed), or no screen at all (standard output is not a terminal).
enum class PresenterKind { headless, terminal, dumb };
