// Runs a real program as a user would from a script: its standard input fed from bytes, its
// standard output and error captured, and its end reported.
#pragma once

#include <csignal>
#include <string>
#include <vector>

struct ProgramRun {
    int exit_status = -1; // when it exited
    int signal = 0;       // when a signal ended it
    std::string out;
    std::string err;
};

struct ProgramOptions {
    std::vector<std::string> arguments;
    std::vector<std::string> environment; // NAME=VALUE, added to the test's own
    std::string input;
    bool keep_input_open = false; // do not close standard input after the bytes
    int signal_after_ms = -1;     // send `signal_to_send` after this long
    int signal_to_send = SIGTERM;
    // Send `signal_to_send` once the program sleeps, which a program that reads no terminal and
    // waits for no timer does only where it waits for input: its first key, at the intro.
    bool signal_when_waiting = false;
    std::string working_directory;
    long long file_size_limit = -1; // RLIMIT_FSIZE for the program: a full disk stand-in
    long long memory_limit = -1;    // RLIMIT_AS for the program: a machine short of memory
};

// A program of another processor (by its ELF header) runs under that processor's emulator,
// qemu-user, as a system with binfmt_misc would run it; i386 runs natively on x86-64.
ProgramRun run_program(const std::string& program, const ProgramOptions& options);

// Replaces this process (a test's child) with `program` and its arguments, under its emulator
// where it needs one, as run_program runs it; returns only where it cannot.
void exec_program(const std::string& program, const std::vector<std::string>& arguments);

// The processor an ELF program is for, by the names the packing tool's --arch takes ("x86-64",
// "i386", "aarch64"), or "" for another file.
std::string program_architecture(const std::string& path);

// The emulator that runs a program of `architecture` here ("qemu-aarch64"), or "" where it
// runs natively.
std::string emulator_for(const std::string& architecture);

// Waits (20 s at most) until the program at the other side of the pseudo-terminal `master`
// reads it without echo, as a run does from its first key on: keys typed before would be
// flushed. The two sides share the one set of modes. False when it never does.
bool terminal_taken(int master);
