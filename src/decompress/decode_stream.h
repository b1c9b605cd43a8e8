// One compressed stream decoded whole, from any byte source to any sink, with the decoder's
// memory and the rules for a damaged stream. Extraction writes a file through it; the packing
// tool decodes into memory.
#pragma once

#include "decompress/byte_source.h"

enum ExtractResult : i16 {
    extract_ok = 0,           // written whole, and its CRC-16 is the record's
    extract_not_written = -1, // the target could not be created, written or closed
    extract_damaged = -2,    // a damaged stream, a size that is not the record's, or a CRC mismatch
    extract_incomplete = -3, // the source (the payload file) ends inside the stream
};

// Where the decoded bytes go, one chunk at a time. False when the chunk could not be taken.
struct ByteSink {
    bool (*write)(void* context, const u8* bytes, u32 count);
    void* context;
};

// Obtains the decoder's buffers (25,597 bytes in the compact way, 33,807 in the fast one) and
// fills the CRC tables on its first call.
// False when they cannot be had; decoding never runs without them.
bool decoder_alloc();

// Decodes `uncompressed_size` bytes from the stream, the next `compressed_size` bytes of
// `source`, and hands them to `sink` in chunks of at most ring_size bytes. The decoder's buffers
// are there (decoder_alloc). A chunk reaches the sink only once it is known to be decoded from
// the stream's own bytes; so when the result is extract_damaged, extract_incomplete (the source
// ended inside the budget) or extract_not_written (the sink refused a chunk), what the sink holds
// is only a beginning, and the caller throws it away. extract_damaged also when all bytes were
// decoded but their CRC-16 is not `crc`.
i16 decode_stream(ByteSource source, u32 compressed_size, u32 uncompressed_size, u16 crc,
                  ByteSink sink);

// The CRC-16 of the bytes of the last stream, as decoded.
u16 extracted_crc();

// CRC-16/ARC over the decoder's tables (after decoder_alloc): reflected polynomial 0xA001,
// initial value 0.
u16 decoder_crc16(u16 crc, const u8* bytes, u32 count);
