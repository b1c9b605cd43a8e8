// The bit input: the read buffer behind the window (bit_window.h) and its budget.
#include "decompress/bit_input.h"

#include "decompress/bit_window.h"
#include "decompress/block_decoder.h"
#include "platform/platform.h"

namespace decoder_internal {

#if VANTREL_COMPACT_DECODER
u8* read_buffer = nullptr;
#else
u8 read_buffer[read_buffer_size];
#endif
BitState state;

} // namespace decoder_internal

using namespace decoder_internal;

namespace {

ByteSource source = {nullptr, nullptr};
u32 budget_unread = 0; // budget bytes not yet read from the file
bool source_ended = false;
u32 buffer_start = 0; // where read_buffer[0] lies in the stream
u32 source_end = 0;   // where the source ended, once it has: the filler begins there
// The 0 bits put into the window past the budget so far. They sit below the stream's own bits,
// so the stream's decoding has used bits past its end exactly when more of them were put in
// than the window still holds.
u32 zero_fill_bits = 0;

} // namespace

bool bit_input_alloc() {
#if VANTREL_COMPACT_DECODER
    if (read_buffer == nullptr) read_buffer = static_cast<u8*>(mem_alloc(read_buffer_size));
    return read_buffer != nullptr;
#else
    return true;
#endif
}

namespace {

// What runs once a block or once a read buffer, and the rare long position code, is marked cold:
// built for size and kept off the symbol loop's path.
//
// Refills read_buffer from the source, within the budget. A byte the source cannot supply enters
// as 0xFF and marks the source as ended. False when the budget is spent.
[[gnu::noinline, gnu::cold]] bool refill_read_buffer() {
    if (budget_unread == 0) return false;
    // Called with the module's state current: it holds the read position.
    u32 want = budget_unread < read_buffer_size ? budget_unread : read_buffer_size;
    i32 got = source_ended ? 0 : source.read(source.context, read_buffer, want);
    buffer_start += state.read_end;
    if (got <= 0) {
        if (!source_ended) source_end = buffer_start;
        source_ended = true;
        for (u32 i = 0; i < want; ++i) read_buffer[i] = 0xFF;
        got = i32(want);
    }
    budget_unread -= u32(got);
    state.read_at = 0;
    state.read_end = u32(got);
    return true;
}

} // namespace

namespace decoder_internal {

void refill_slowly() {
    BitState& s = state;
    while (s.bits <= 55) { // ends with 56 to 63 bits: a whole byte more would not fit
        if (s.read_at == s.read_end && !refill_read_buffer()) {
            // Past the budget the stream is 0 bits: the shifts have put them in place.
            zero_fill_bits += 64 - s.bits;
            s.bits = 64;
            return;
        }
        s.window |= (unsigned long long)read_buffer[s.read_at++] << (56 - s.bits);
        s.bits += 8;
    }
}

} // namespace decoder_internal

void set_bit_source(ByteSource bytes, u32 compressed_size) {
    source = bytes;
    budget_unread = compressed_size;
    source_ended = false;
    buffer_start = 0;
    zero_fill_bits = 0;
    state.read_at = state.read_end = 0;
}

void init_bits() {
    state.window = 0;
    state.bits = 0;
    refill(state);
}

void skip_bits(u16 n) {
    ensure(state);
    consume(state, n);
}

u16 get_bits(u16 n) {
    return take(state, n);
}

u16 bit_buffer() {
    ensure(state);
    return u16(state.window >> 48);
}

namespace {

// The stream's bits consumed so far: all that entered the window, less what it still holds.
unsigned long long bits_consumed() {
    return (unsigned long long)(buffer_start + state.read_at) * 8 + zero_fill_bits - state.bits;
}

} // namespace

bool bit_source_ended() {
    // Consumed, not looked at: how far the window looks ahead is the decoder's own affair.
    return source_ended && bits_consumed() > (unsigned long long)source_end * 8;
}

bool bit_source_whole() {
    while (!source_ended && refill_read_buffer()) {
    }
    return !source_ended;
}

bool bits_past_end() {
    return zero_fill_bits > state.bits;
}
