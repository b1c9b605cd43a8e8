// The installer's own options, read before anything else happens. Every word must be one of
// them (or the value of one): a word the installer does not know ends the run before the screen
// starts, so a misspelt option never becomes an installation nobody asked for.
#pragma once

#include "platform/types.h"

enum CommandAction : u8 {
    action_screen,
    action_help,
    action_version,
    action_list,
    action_check,
    action_target,
    action_yes, // the offered destination, without the screen
    action_info
};

struct CommandLine {
    u8 action;
    const char* target; // the directory of --target
    i16 overwrite;      // -1: the payload's policy
    bool quiet;
    bool accept; // the licence accepted for a run without the screen
    bool no_run; // no program run after a run without the screen
};

// Parses the words after the program's path; `slash_forms` also takes DOS's /L, /T DIR, ...
// An option's value follows it as the next word or after '=' (--target=DIR); "--" ends the
// options, and no word may follow it. False after one line on standard error has named the word
// that was wrong.
bool parse_command_line(int count, char* const* words, bool slash_forms, CommandLine* line);

// Writes the usage text to standard output.
void show_usage();
