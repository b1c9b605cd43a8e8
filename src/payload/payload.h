// The installation payload appended behind the program's own image: start marker, header,
// then record, size and compressed stream for every file, then an end record.
#pragma once

#include "payload/layout.h"
#include "platform/platform.h"

// The intro is shown by copying it over the whole screen, cell for cell.
static_assert(intro_screen_size == screen_bytes);

struct PayloadStream {
    FileHandle file;
};

// Opens the program's own file, finds the start marker and leaves the stream at the header's
// first byte. False, with the file closed, when there is no payload.
bool payload_open(const char* program_path, PayloadStream* stream);

// One read of the header. False when the file ends inside it.
bool payload_read_header(PayloadStream* stream, PayloadHeader* header);

enum class RecordRead { entry, end, incomplete };
// One read of a 77-byte record: a file's entry, the end record, or a file that ends inside it.
RecordRead payload_read_record(PayloadStream* stream, EntryRecord* entry);

// Reads the whole program file and judges it by how it ends (layout.h), then puts the stream
// back where it stood. A file that cannot be read to its end is incomplete.
FileEnd payload_check_file(PayloadStream* stream);
