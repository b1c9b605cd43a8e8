// What one host directory holds, as hashes of its entries' lower-case names: a name whose hash
// is not there has no entry of any case, so creating a file needs no scan of its directory.
// Without it, installing n files into one directory reads n^2 / 2 entries. One directory is
// kept: the last one read, which is the destination while files are installed. Its table grows
// with the directory, so a directory of any size is read once.
#pragma once

#include <sys/stat.h>

// DOS names ignore the case of ASCII letters only: the cache and the matching of path levels
// fold case alike (ascii_lower), or the cache would call a matching name absent.
#include "platform/text.h"

// Calls `visit` with every entry's name in the directory at host path `dir`, read a block at a
// time through a small buffer on the stack (opendir's own takes 32 KiB of the heap for good).
// False when the directory cannot be opened or read to its end.
bool directory_each_entry(const char* dir, void (*visit)(const char* name, void* context),
                          void* context);
// The cache holds `dir` (as it stood when read; see name_cache_fresh).
bool name_cache_covers(const char* dir);
// The cached directory still stands as it was read, or as the run itself last changed it, by
// the state the caller has just read of it: any other change makes it read again.
bool name_cache_fresh(const struct stat& dir_state);
// Makes `dir` the cached directory, reading it unless it is cached and unchanged. False when it
// cannot be read whole: the cache then answers nothing. `state`, when given, gets the directory's
// state as it was just read.
bool name_cache_load(const char* dir, struct stat* state = nullptr);
// False only when the cached directory has no entry named `name` in any case.
bool name_cache_may_hold(const char* name);
// An entry the run itself made at host path `path` joins the cache, if its directory is cached;
// `dir_fd` is that directory, open, whose state the cache takes as the run's own change.
void name_cache_created(const char* path, int dir_fd);
// How many directory entries were read, by the cache or by lookups it could not answer.
unsigned long name_cache_entries_read_for_tests();
// A lookup read a directory entry itself.
void name_cache_count_entry();
// Each entry a load reads is offered first to `removed` (null: to none), which may remove it
// from the directory open as `dir_fd` (host path `dir`): one it removed is not cached. The
// installer clears there what its stopped runs left; the packing tool leaves every entry alone.
void name_cache_on_each_entry(bool (*removed)(int dir_fd, const char* dir, const char* name));
// Forgets the cached directory.
void name_cache_reset();
