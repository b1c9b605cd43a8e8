// Restores one file of the payload from its compressed stream.
#pragma once

#include "payload/payload.h"

enum ExtractResult : i16 {
    extract_ok = 0,           // written whole, and its CRC-16 is the record's
    extract_not_written = -1, // the target could not be created, written or closed
    extract_damaged = -2,    // a damaged stream, a size that is not the record's, or a CRC mismatch
    extract_incomplete = -3, // the payload file ends inside the stream
};

// Obtains the decoder's buffers (25,597 bytes) and fills the CRC tables on its first call.
// False when they cannot be had; extraction never runs without them.
bool decoder_alloc();

// Reads the size prefix and the stream from the payload (which stands at the size prefix),
// writes the file at `target_path` (a DOS path) and checks it against the record. An existing
// target is replaced only by a file written whole with the right CRC-16. In every case but
// extract_incomplete the payload is left at the next record, 4 + compressed_size bytes on.
// A null `target_path` writes nothing: the stream is decoded and checked alone.
i16 extract_file(PayloadStream* payload, const char* target_path, u32 compressed_size,
                 u32 uncompressed_size, u16 crc);

// The CRC-16 of the bytes of the last extraction, as decoded.
u16 extracted_crc();

// CRC-16/ARC: reflected polynomial 0xA001, initial value 0.
u16 crc16_update(u16 crc, const u8* bytes, u32 count);

// Called after every chunk written, with the bytes written so far. The program that links the
// decoder defines it: the installer moves its gauges.
void show_progress(u32 file_done);
