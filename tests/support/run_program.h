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

ProgramRun run_program(const std::string& program, const ProgramOptions& options);
