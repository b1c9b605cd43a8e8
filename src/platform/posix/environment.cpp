#include "platform/posix/process.h"

const char* environment_value(const char* name) {
    char** entries = process_environment();
    for (int i = 0; entries != nullptr && entries[i] != nullptr; ++i) {
        const char* entry = entries[i];
        const char* wanted = name;
        while (*wanted != '\0' && *entry == *wanted) ++entry, ++wanted;
        if (*wanted == '\0' && *entry == '=') return entry + 1;
    }
    return nullptr;
}
