#include "platform/posix/name_cache.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/posix/process.h"
#include "platform/posix/system_calls.h"
#include "platform/text.h"
#include "platform/types.h"

namespace {

// Open addressing at most 3/4 full; the table doubles before it would pass that, so its size
// follows the directory's: a small destination touches a few KiB, not a fixed table. Hashes of
// 32 bits: one that matches by chance costs a lookup on the host, never a wrong answer.
constexpr u32 first_slots = 1u << 10;
u32* name_hashes = nullptr;
u32 name_slots = 0;
char cached_dir[PATH_MAX];
bool cache_valid = false;
u32 cached_count = 0;
unsigned long entries_read = 0;
// The directory as it stood when it was read, or last changed by the run itself.
struct stat cached_state;

bool same_state(const struct stat& a, const struct stat& b) {
    return a.st_ino == b.st_ino && a.st_dev == b.st_dev && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

u32 name_hash(const char* name) {
    u32 hash = 2166136261u;
    for (; *name != '\0'; ++name) hash = (hash ^ u8(ascii_lower(*name))) * 16777619u;
    return hash | 1; // 0 marks a free slot
}

// A new table of `slots` entries holding the old one's hashes when `keep`; false when there is
// no memory for it, the old table then standing as it was.
bool table_make(u32 slots, bool keep) {
    auto* table = static_cast<u32*>(host_block_alloc(sizeof *name_hashes * slots));
    if (table == nullptr) return false;
    std::memset(table, 0, sizeof *name_hashes * slots);
    for (u32 i = 0; keep && i < name_slots; ++i) {
        u32 hash = name_hashes[i];
        u32 slot = hash & (slots - 1);
        while (hash != 0 && table[slot] != 0) slot = (slot + 1) & (slots - 1);
        if (hash != 0) table[slot] = hash;
    }
    host_block_free(name_hashes);
    name_hashes = table;
    name_slots = slots;
    return true;
}

void cache_add(const char* name) {
    // The doubling cannot wrap: a table of 2^31 slots would be 16 GiB, refused long before.
    if (cached_count + 1 > name_slots / 4 * 3 && !table_make(name_slots * 2, true)) {
        cache_valid = false; // no memory to answer: lookups scan instead
        return;
    }
    u32 hash = name_hash(name);
    for (u32 slot = hash & (name_slots - 1);; slot = (slot + 1) & (name_slots - 1)) {
        if (name_hashes[slot] == hash) return;
        if (name_hashes[slot] == 0) {
            name_hashes[slot] = hash;
            ++cached_count;
            return;
        }
    }
}

// The directory being read, for what a stopped run left in it.
int listing_fd = -1;

// What a load offers each entry to first (name_cache_on_each_entry).
bool (*entry_removed)(int dir_fd, const char* dir, const char* name) = nullptr;

void cache_entry(const char* name, void*) {
    ++entries_read;
    if (entry_removed != nullptr && entry_removed(listing_fd, cached_dir, name)) return;
    cache_add(name);
}

} // namespace

bool directory_each_entry(const char* dir, void (*visit)(const char* name, void* context),
                          void* context) {
    int fd = sys_openat(AT_FDCWD, dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    alignas(dirent64) char block[4096];
    ssize_t got = 0;
    listing_fd = fd;
    while ((got = sys_getdents64(fd, block, sizeof block)) > 0) {
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(block + at);
            visit(entry->d_name, context);
            at += entry->d_reclen;
        }
    }
    sys_close(fd);
    return got == 0;
}

bool name_cache_covers(const char* dir) {
    return cache_valid && text_same(cached_dir, dir);
}

bool name_cache_fresh(const struct stat& dir_state) {
    return same_state(dir_state, cached_state);
}

bool name_cache_may_hold(const char* name) {
    if (!cache_valid) return true;
    u32 hash = name_hash(name);
    for (u32 slot = hash & (name_slots - 1);; slot = (slot + 1) & (name_slots - 1)) {
        if (name_hashes[slot] == hash) return true;
        if (name_hashes[slot] == 0) return false;
    }
}

bool name_cache_load(const char* dir, struct stat* state) {
    struct stat now;
    if (sys_fstatat(AT_FDCWD, dir, &now, 0) != 0) return false;
    if (state != nullptr) *state = now;
    if (cache_valid && text_same(cached_dir, dir) && same_state(now, cached_state)) return true;
    cache_valid = false;
    u32 length = text_length(dir);
    if (length >= sizeof cached_dir) return false;
    cached_state = now;
    if (!table_make(first_slots, false)) return false;
    cached_count = 0;
    std::memcpy(cached_dir, dir, length + 1);
    cache_valid = true;
    if (!directory_each_entry(dir, cache_entry, nullptr)) cache_valid = false;
    return cache_valid;
}

void name_cache_created(const char* path, int dir_fd) {
    const char* slash = text_last(path, '/');
    if (!cache_valid || slash == nullptr || text_length(cached_dir) != u32(slash - path) ||
        std::memcmp(cached_dir, path, u32(slash - path)) != 0)
        return;
    cache_add(slash + 1);
    if (sys_fstatat(dir_fd, "", &cached_state, AT_EMPTY_PATH) != 0) cache_valid = false;
}

unsigned long name_cache_entries_read_for_tests() {
    return entries_read;
}

void name_cache_count_entry() {
    ++entries_read;
}

void name_cache_on_each_entry(bool (*removed)(int dir_fd, const char* dir, const char* name)) {
    entry_removed = removed;
}

void name_cache_reset() {
    cache_valid = false;
}
