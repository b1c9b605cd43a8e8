// Writing a file whole or not at all: the bytes go to a new file beside the target, which takes
// the target's place only when committed (the services are declared in platform/platform.h).
// Writes to a replacement gather in a block.
#pragma once

#include "platform/types.h"

// The host path of the replacement committed last, when `dos_path` names it and no path has
// been translated since: the installer reopens a file at once to set its date. Answers once.
bool replacement_committed_host(const char* dos_path, char* host, u32 capacity);
// Forgets the file committed last.
void replacements_reset();
