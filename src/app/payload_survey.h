// A walk over the payload's records that writes nothing: what a listing, the information, the
// destination's check and a run without the screen need to know before they install anything.
#pragma once

#include "payload/payload.h"

struct InstallerRun;

// What a walk over the payload's records found.
constexpr u32 version_text_limit = 40; // as section_version holds it
struct PayloadSurvey {
    u32 files;
    u32 installed_bytes; // what the files unpack to
    u32 packed_bytes;    // their streams, as the installer file holds them
    u16 folders;
    u16 deepest; // the longest path below the destination: a file's, or an empty folder's
    u16 newest_date, newest_time;
    char version[version_text_limit + 1]; // "" where the payload carries none
    char existing[128];                   // the first file that stands in the destination, or ""
};

// Every record from where the payload stands to the end, nothing written, and the payload left
// where it stood. `each` (when there is one) is called with every file's record and its path in
// the destination; with `find_existing` the destination is looked at for each. A problem is told
// unless `silent`; false when the payload cannot be read to its end or its folders cannot be
// used.
bool survey_payload(InstallerRun* run, PayloadSurvey* survey, bool silent, bool find_existing,
                    void (*each)(const EntryRecord& entry, const char* path));
