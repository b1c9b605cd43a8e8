#include "platform/format.h"
#include "platform/text.h"

namespace {

struct Conversion {
    bool left = false;
    u32 width = 0;
};

void emit_padded(FormatSink sink, void* context, const char* text, u32 length,
                 Conversion conversion) {
    u32 pad = conversion.width > length ? conversion.width - length : 0;
    if (!conversion.left)
        for (u32 i = 0; i < pad; ++i) sink(context, ' ');
    for (u32 i = 0; i < length; ++i) sink(context, text[i]);
    if (conversion.left)
        for (u32 i = 0; i < pad; ++i) sink(context, ' ');
}

// Digits of `value` into the tail of `buf`; returns the first digit's index.
u32 unsigned_digits(u32 value, char (&buf)[12]) {
    u32 at = sizeof buf;
    do {
        buf[--at] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return at;
}

} // namespace

void format_to(FormatSink sink, void* context, const char* format, va_list args) {
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            sink(context, *p);
            continue;
        }
        const char* start = p++;
        Conversion conversion;
        if (*p == '-') {
            conversion.left = true;
            ++p;
        }
        while (*p >= '0' && *p <= '9') conversion.width = conversion.width * 10 + u32(*p++ - '0');
        bool is_long = false;
        if (*p == 'l') {
            is_long = true;
            ++p;
        }
        char digits[12];
        // Every integer conversion reads its argument in one place: %c, %d and %u alike take
        // it as unsigned bits of the width given ('l' or none) and read them as they mean.
        u32 bits = 0;
        if (*p == 'c' || *p == 'd' || *p == 'u')
            bits = is_long ? u32(va_arg(args, unsigned long)) : va_arg(args, unsigned);
        switch (*p) {
        case '%':
            sink(context, '%');
            break;
        case 'c': {
            char ch = char(bits);
            emit_padded(sink, context, &ch, 1, conversion);
            break;
        }
        case 's': {
            const char* text = va_arg(args, const char*);
            if (text == nullptr) text = "";
            emit_padded(sink, context, text, text_length(text), conversion);
            break;
        }
        case 'u':
        case 'd': {
            // The magnitude of INT32_MIN still fits an unsigned 32-bit value.
            bool negative = *p == 'd' && i32(bits) < 0;
            u32 at = unsigned_digits(negative ? 0u - bits : bits, digits);
            if (negative) digits[--at] = '-';
            emit_padded(sink, context, digits + at, sizeof digits - at, conversion);
            break;
        }
        default:
            // Not a conversion we know: show it as written. A lone '%' at the end stops here.
            for (const char* q = start; q <= p && *q != '\0'; ++q) sink(context, *q);
            if (*p == '\0') return;
            break;
        }
    }
}

namespace {

struct BufferSink {
    char* out;
    u32 capacity;
    u32 length;
};

void buffer_put(void* context, char ch) {
    auto* buffer = static_cast<BufferSink*>(context);
    if (buffer->length + 1 < buffer->capacity) buffer->out[buffer->length++] = ch;
}

} // namespace

u32 format_text_v(char* out, u32 capacity, const char* format, va_list args) {
    BufferSink buffer{out, capacity, 0};
    format_to(buffer_put, &buffer, format, args);
    if (capacity > 0) out[buffer.length] = '\0';
    return buffer.length;
}

NO_VECTOR_ARGUMENTS u32 format_text(char* out, u32 capacity, const char* format, ...) {
    va_list args;
    va_start(args, format);
    u32 length = format_text_v(out, capacity, format, args);
    va_end(args);
    return length;
}
