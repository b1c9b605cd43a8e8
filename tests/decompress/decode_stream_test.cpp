// A whole stream decoded from memory into a sink: what the sink receives and the result, for
// good streams and for each way a stream can fail.
#include <string>
#include <vector>

#include "compress/literal_stream.h"
#include "memory_stream.h"
#include "support/jlha_streams.h"
#include "support/lh5_stream.h"

namespace {

// Keeps every chunk it is handed; refuses the chunk numbered `refuse` (0 for the first).
struct Chunks {
    std::vector<pack::Bytes> received;
    int refuse = -1;
};

bool take_chunk(void* context, const u8* bytes, u32 count) {
    auto* chunks = static_cast<Chunks*>(context);
    if (int(chunks->received.size()) == chunks->refuse) return false;
    chunks->received.emplace_back(bytes, bytes + count);
    return true;
}

u16 crc_of(const pack::Bytes& bytes) {
    EXPECT_TRUE(decoder_alloc());
    return decoder_crc16(0, bytes.data(), u32(bytes.size()));
}

pack::Bytes joined(const std::vector<pack::Bytes>& chunks) {
    pack::Bytes all;
    for (const pack::Bytes& chunk : chunks) all.insert(all.end(), chunk.begin(), chunk.end());
    return all;
}

} // namespace

TEST(DecodeStream, ChunksReachTheSinkUntilTheFirstFailure) {
    ASSERT_TRUE(decoder_alloc());
    const pack::Bytes data = sample_text(20000, 3);
    const pack::Bytes stream = compress::literal_stream(data);
    const u16 crc = crc_of(data);
    BitWriter damaged_bits; // a block whose single code-length symbol lies outside its set
    damaged_bits.put(1, 16);
    damaged_bits.put(0, 5);
    damaged_bits.put(19, 5);
    const pack::Bytes cut(stream.begin(), stream.begin() + 12000);
    // The stream, then bytes of its budget that no code needs; the source ends among them.
    pack::Bytes unread_cut = stream;
    unread_cut.push_back(0);

    struct Case {
        const char* what;
        pack::Bytes bytes; // what the source holds
        u32 budget;
        u32 size;
        u16 crc;
        int refuse;
        i16 result;
        std::size_t chunks; // how many reached the sink
    };
    const u32 whole = u32(stream.size());
    const Case table[] = {
        {"a good stream", stream, whole, 20000, crc, -1, extract_ok, 3},
        {"an empty file", {}, 0, 0, 0, -1, extract_ok, 0},
        {"an empty file with a CRC that is not 0", {}, 0, 0, 1, -1, extract_damaged, 0},
        {"every byte decoded, the CRC differs", stream, whole, 20000, u16(crc ^ 0x8000), -1,
         extract_damaged, 3},
        {"a damaged code set", damaged_bits.bytes(), u32(damaged_bits.bytes().size()), 20000, crc,
         -1, extract_damaged, 0},
        // The literal stream's filler bytes 0xFF decode as literals: only the mark tells.
        {"the source ends inside the budget", cut, whole, 20000, crc, -1, extract_incomplete, 1},
        {"the source ends inside bytes the decoder never read", unread_cut, whole + 4, 20000, crc,
         -1, extract_incomplete, 3},
        {"the sink refuses the second chunk", stream, whole, 20000, crc, 1, extract_not_written, 1},
    };
    for (const Case& entry : table) {
        MemoryBytes memory{entry.bytes.data(), u32(entry.bytes.size()), 0};
        Chunks chunks;
        chunks.refuse = entry.refuse;
        EXPECT_EQ(decode_stream(memory_source(&memory), entry.budget, entry.size, entry.crc,
                                ByteSink{take_chunk, &chunks}),
                  entry.result)
            << entry.what;
        ASSERT_EQ(chunks.received.size(), entry.chunks) << entry.what;
        // Whatever reached the sink is the file's true beginning, in chunks of the ring's size.
        pack::Bytes got = joined(chunks.received);
        EXPECT_EQ(got, pack::Bytes(data.begin(), data.begin() + std::ptrdiff_t(got.size())))
            << entry.what;
        for (std::size_t i = 0; i + 1 < chunks.received.size(); ++i)
            EXPECT_EQ(chunks.received[i].size(), ring_size) << entry.what;
        EXPECT_LE(memory.taken, entry.budget) << entry.what;
    }
}

TEST(DecodeStream, TheSourceIsReadNoFurtherThanTheStream) {
    // The stream, then bytes of the next record that the decoder must leave alone.
    const pack::Bytes data = sample_text(30000, 4);
    pack::Bytes bytes = compress::literal_stream(data);
    const u32 stream_size = u32(bytes.size());
    bytes.insert(bytes.end(), 5000, 0xEE);
    MemoryBytes memory{bytes.data(), u32(bytes.size()), 0};
    Chunks chunks;
    EXPECT_EQ(decode_stream(memory_source(&memory), stream_size, 30000, crc_of(data),
                            ByteSink{take_chunk, &chunks}),
              extract_ok);
    EXPECT_EQ(memory.taken, stream_size);
    EXPECT_EQ(joined(chunks.received), data);
    EXPECT_EQ(extracted_crc(), crc_of(data));
}
