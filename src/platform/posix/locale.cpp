#include "platform/posix/locale.h"

#include "platform/posix/process.h"
#include "platform/text.h"

bool locale_names_utf8(const char* name) {
    if (name == nullptr) return false;
    while (*name != '\0' && *name != '.') ++name;
    if (*name == '\0') return false;
    ++name;
    const char* wanted = "utf8";
    for (; *name != '\0' && *name != '@'; ++name) {
        char ch = *name;
        if (ch == '-' || ch == '_') continue;
        ch = ascii_lower(ch);
        if (*wanted == '\0' || ch != *wanted) return false;
        ++wanted;
    }
    return *wanted == '\0';
}

bool locale_is_utf8() {
    static const char* const variables[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    for (const char* variable : variables) {
        const char* value = environment_value(variable);
        if (value != nullptr && value[0] != '\0') return locale_names_utf8(value);
    }
    return false;
}
