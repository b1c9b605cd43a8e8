// The destination of an installation: offered, typed or given, held to DOS's own limits, made
// ready, and with room on its drive for the whole installation.
#pragma once

#include "platform/types.h"

struct InstallerRun;

// The refusal of a destination that cannot be used, told as it is or with the path given.
extern const char invalid_destination[];

// The host path the payload offers for an installation on this host (its section), or nullptr
// where it has none or the host takes DOS paths only.
const char* host_offered();

// The payload's deepest path (run->deepest_path), for the destination's check before it is
// asked.
void measure_payload(InstallerRun* run);

// The typed destination (run->destination) checked as the prompt checks it, and made ready:
// nullptr when it was accepted (run->destination then holds it in full), else the refusal to
// tell, with the host's reason in `reason` where there is one. A destination that is refused
// takes back the folders made for it.
const char* accept_destination(InstallerRun* run, const char** reason);

// `path` (a host path on POSIX, a DOS path on DOS) made the destination: nullptr when it was
// accepted, else the refusal, with the host's reason in `reason` where there is one. Its missing
// levels are made one by one and taken back when it is refused.
const char* accept_given_destination(InstallerRun* run, const char* path, const char** reason);
