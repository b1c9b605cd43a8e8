#include "decompress/extract.h"

namespace {

i32 read_payload(void* context, u8* buffer, u32 count) {
    return file_read(static_cast<PayloadStream*>(context)->file, buffer, count);
}

struct Target {
    FileHandle file;
    u32 written;
    const ExtractProgress* progress;
};

// Where extract_to_memory wants the bytes; null while a file is written or checked.
u8* memory_target = nullptr;

bool write_target(void* context, const u8* bytes, u32 count) {
    auto* target = static_cast<Target*>(context);
    if (target->file != no_file && file_write(target->file, bytes, count) != i32(count))
        return false;
    if (memory_target != nullptr)
        for (u32 i = 0; i < count; ++i) memory_target[target->written + i] = bytes[i];
    target->written += count;
    if (target->progress != nullptr)
        target->progress->report(target->progress->context, target->written);
    return true;
}

} // namespace

i16 extract_file(PayloadStream* payload, const char* target_path, u32 compressed_size,
                 u32 uncompressed_size, u16 crc, const ExtractProgress* progress) {
    if (!decoder_alloc()) platform_fatal("not enough memory to unpack the files");
    u32 start = 0;
    if (!file_position(payload->file, &start)) return extract_incomplete;
    // Where the next record begins, whatever the decoding takes from the stream.
    const u32 next_record = start + stream_size_prefix + compressed_size;
    auto leave_at_next_record = [&](i16 result) -> i16 {
        if (next_record < start || !file_seek_start(payload->file, next_record))
            return extract_incomplete;
        return result;
    };

    u8 prefix[stream_size_prefix];
    if (file_read(payload->file, prefix, stream_size_prefix) != stream_size_prefix)
        return extract_incomplete;
    u32 total = read_u32_le(prefix);
    // One damaged byte here could otherwise make us write gigabytes before the CRC could tell.
    if (total != uncompressed_size) return leave_at_next_record(extract_damaged);

    // Without a target the stream is only decoded and checked.
    Target target{no_file, 0, progress};
    if (target_path != nullptr && (target.file = file_create_replacement(target_path)) == no_file)
        return leave_at_next_record(extract_not_written);
    if (target.file != no_file) file_expect_size(target.file, total);

    i16 result = decode_stream(ByteSource{read_payload, payload}, compressed_size, total, crc,
                               ByteSink{write_target, &target});
    if (target.file == no_file) {
    } else if (result != extract_ok) {
        file_discard_replacement(target.file);
    } else if (!file_commit_replacement(target.file)) {
        result = extract_not_written;
    }
    if (result == extract_incomplete) return result;
    return leave_at_next_record(result);
}

i16 extract_to_memory(PayloadStream* payload, u8* out, u32 compressed_size, u32 uncompressed_size,
                      u16 crc, const ExtractProgress* progress) {
    memory_target = out;
    i16 result = extract_file(payload, nullptr, compressed_size, uncompressed_size, crc, progress);
    memory_target = nullptr;
    return result;
}
