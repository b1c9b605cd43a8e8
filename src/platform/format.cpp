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
        switch (*p) {
        case '%':
            sink(context, '%');
            break;
        case 'c': {
            char ch = char(va_arg(args, int));
            emit_padded(sink, context, &ch, 1, conversion);
            break;
        }
        case 's': {
            const char* text = va_arg(args, const char*);
            if (text == nullptr) text = "";
            emit_padded(sink, context, text, text_length(text), conversion);
            break;
        }
        case 'u': {
            u32 value = is_long ? u32(va_arg(args, unsigned long)) : va_arg(args, unsigned);
            u32 at = unsigned_digits(value, digits);
            emit_padded(sink, context, digits + at, sizeof digits - at, conversion);
            break;
        }
        case 'd': {
            i32 value = is_long ? i32(va_arg(args, long)) : va_arg(args, int);
            // The magnitude of INT32_MIN still fits an unsigned 32-bit value.
            u32 magnitude = value < 0 ? 0u - u32(value) : u32(value);
            u32 at = unsigned_digits(magnitude, digits);
            if (value < 0) digits[--at] = '-';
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
