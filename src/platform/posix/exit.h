// The bottom of the POSIX layer: the ways a run ends. An undo stack puts the host back,
// termination signals become an orderly end, and the pieces above hook in what only they know:
// how to give the terminal back for a suspension, and the text a run leaves behind.
#pragma once

#include "platform/types.h"

// Writes all of `length` bytes to `fd`, again after an interruption; stops at an error, since
// nothing better can be done with text for a terminal or a stream that is gone.
void fd_write_all(int fd, const char* text, u32 length);

// Waits up to `wait_ms` (forever when negative) for standard input, acting on any signal that
// comes meanwhile; returns its poll events, 0 when the time passed or a signal woke the wait. A
// failed wait ends the run with `lost_message`.
short wait_for_input(int wait_ms, const char* lost_message);

// Whether `fd` is a terminal (what isatty tells, through the call the layer needs anyway).
bool is_terminal(int fd);

// The terminal the screen is drawn on and the keys are read from: standard output and input,
// except that where either is not a terminal and the run has a controlling terminal, that
// terminal (/dev/tty) stands in for it, so `setup | tee log` draws where the user looks. Without
// any terminal both stay standard output and input, and the run is headless.
extern int screen_fd;
extern int keys_fd;
void terminal_choose();
// Standard output and input again, for a run that goes on without the screen.
void terminal_choice_undo();

using UndoStep = void (*)();
// Room for every step the layer registers (the input mode, the terminal, the replacements).
constexpr int undo_capacity = 8;
// Registers the undo of a set-up step; every way out of the run calls the steps in reverse. A
// step beyond the capacity is a fault of the program: it is undone at once, and the run ends as
// platform_fatal ends it.
void undo_push(UndoStep step);

using ExitHook = void (*)();
// Writes what the run leaves on standard output; called on every way out, after the last undo
// step, so the terminal is the user's again when it writes.
void exit_set_final_output(ExitHook write_output);
// Gives the terminal back when the run is suspended from outside, and takes it again, redrawn,
// when the run goes on.
void exit_set_suspension(ExitHook suspend, ExitHook resume);
// The same hooks around a program the run starts: the terminal is the program's meanwhile.
void exit_lend_terminal();
void exit_take_terminal_back();

// Ends the run: unwinds the undo stack, writes the final output and exits with `status`.
[[noreturn]] void platform_exit(int status);
// Ends the run with a one-line message on standard error and exit status 3.
[[noreturn]] void platform_input_lost(const char* message);
// Unwinds the undo stack and writes the final output, for a run that ends by returning.
void exit_unwind();

// Catches the termination signals and the suspension, and opens the wake pipe.
void signals_start();
// Ends the run by a pending termination signal, if one arrived, or suspends it. Called at every
// place that may wait or write, since the handler itself only records the signal.
void signals_check();
// Whether the window changed its size since last asked.
bool signals_take_resize();
