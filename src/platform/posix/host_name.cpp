#include "platform/posix/host_name.h"

#include <climits>
#include <fcntl.h>

#include "platform/format.h"
#include "platform/posix/name_cache.h"
#include "platform/posix/system_calls.h"
#include "platform/text.h"

namespace {

bool same_ignoring_case(const char* a, const char* b) {
    while (*a != '\0' && ascii_lower(*a) == ascii_lower(*b)) ++a, ++b;
    return *a == '\0' && *b == '\0';
}

bool host_entry_exists(const char* path, LastLevel* last) {
    struct stat info;
    if (sys_fstatat(AT_FDCWD, path, &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (last != nullptr) {
        last->info = info;
        last->info_known = true;
    }
    return true;
}

} // namespace

bool match_host_entry(const char* dir, const char* name, char* found, u32 capacity,
                      bool cache_first, const struct stat* dir_state, LastLevel* last,
                      struct stat* dir_seen) {
    if (cache_first && name_cache_covers(dir)) {
        bool current =
            dir_state != nullptr ? name_cache_fresh(*dir_state) : name_cache_load(dir, dir_seen);
        if (current && !name_cache_may_hold(name)) return false;
    }
    char probe[PATH_MAX];
    const u32 dir_length = text_length(dir);
    auto try_name = [&](const char* candidate) {
        if (dir_length + 1 + text_length(candidate) + 1 > sizeof probe) return false;
        format_text(probe, sizeof probe, "%s/%s", dir, candidate);
        if (!host_entry_exists(probe, last)) return false;
        format_text(found, capacity, "%s", candidate);
        return true;
    };
    if (try_name(name)) return true;
    char lower[256];
    u32 i = 0;
    for (; name[i] != '\0' && i + 1 < sizeof lower; ++i) lower[i] = ascii_lower(name[i]);
    lower[i] = '\0';
    if (!text_same(lower, name) && try_name(lower)) return true;
    // Only a last level takes the cache over: the levels above it, looked up on every path,
    // would otherwise push the destination out and have it read again for each file.
    if (cache_first
            ? name_cache_load(dir, dir_seen)
            : name_cache_covers(dir) && dir_state != nullptr && name_cache_fresh(*dir_state))
        if (!name_cache_may_hold(name)) return false;

    struct Match {
        const char* name;
        char* found;
        u32 capacity;
        bool matched;
    } match{name, found, capacity, false};
    auto visit = [](const char* entry, void* context) {
        auto* state = static_cast<Match*>(context);
        name_cache_count_entry();
        if (!same_ignoring_case(entry, state->name)) return;
        if (!state->matched || text_compare(entry, state->found) < 0) {
            format_text(state->found, state->capacity, "%s", entry);
            state->matched = true;
        }
    };
    directory_each_entry(dir, visit, &match);
    return match.matched;
}
