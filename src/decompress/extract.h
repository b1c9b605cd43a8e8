// Restores one file of the payload from its compressed stream.
#pragma once

#include "decompress/decode_stream.h"
#include "payload/payload.h"

// Told after every chunk written, with the bytes written so far (the installer moves its
// gauges): `report` is called with `context`.
struct ExtractProgress {
    void (*report)(void* context, u32 file_done);
    void* context;
};

// Reads the size prefix and the stream from the payload (which stands at the size prefix),
// writes the file at `target_path` (a DOS path) and checks it against the record. An existing
// target is replaced only by a file written whole with the right CRC-16. In every case but
// extract_incomplete the payload is left at the next record, 4 + compressed_size bytes on.
// A null `target_path` writes nothing: the stream is decoded and checked alone. `progress` is
// told of every chunk (null for none).
i16 extract_file(PayloadStream* payload, const char* target_path, u32 compressed_size,
                 u32 uncompressed_size, u16 crc, const ExtractProgress* progress);

// The same extraction into `out`, which holds uncompressed_size bytes, in place of a file.
i16 extract_to_memory(PayloadStream* payload, u8* out, u32 compressed_size, u32 uncompressed_size,
                      u16 crc, const ExtractProgress* progress);
