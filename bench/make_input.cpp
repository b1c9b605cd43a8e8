// Benchmark helper: writes one of the generated inputs, the same bytes on every run.
//   make_input level|log|sprite|sound SIZE OUT [SEED]
//   level: a game's level file: rooms copied from a few layouts with a tile changed here and
//          there, each tile a word of 3-5 letters from a small set, a NUL and a flags byte that
//          mostly follows the word; short tokens that recur everywhere.
//   log:   a service's log: timestamped lines from a few dozen kinds of message with numbers,
//          addresses, paths and names in them.
//   sprite: frames of a 256-colour picture: a 320-pixel-wide image of shaded shapes on a
//          dithered background, with runs of one colour and rows that resemble the one above.
//   sound: 8-bit unsigned samples at 22 kHz: a few notes of decaying tones with noise, which
//          compress as little as real recordings do.
// SEED (default 1) changes the bytes, so that many small files of one kind are not one file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// xorshift32: small, and the same sequence everywhere.
struct Random {
    std::uint32_t state = 2463534242u;
    explicit Random(std::uint32_t seed = 1) : state(2463534242u ^ ((seed - 1) * 2654435761u)) {
        if (state == 0) state = 1;
    }
    std::uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    std::uint32_t below(std::uint32_t n) { return next() % n; }
};

std::string level(std::size_t size, std::uint32_t seed) {
    const char* words[] = {"WALL", "DOOR", "KEY", "GEM", "ROCK", "DIRT", "LAVA", "ICE"};
    constexpr std::uint32_t word_count = 8, layouts = 4, width = 24, height = 10;
    Random random(seed);
    std::vector<std::vector<std::uint32_t>> rooms(layouts);
    for (auto& room : rooms)
        for (std::uint32_t i = 0; i < width * height; ++i) room.push_back(random.below(word_count));
    std::string out;
    for (std::uint32_t number = 0; out.size() < size; ++number) {
        std::vector<std::uint32_t> room = rooms[random.below(layouts)];
        for (std::uint32_t& tile : room)
            if (random.below(15) == 0) tile = random.below(word_count);
        out += "ROOM";
        out += '\0';
        out += char(number % 256);
        out += '\0';
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                std::uint32_t tile = room[y * width + x];
                out += words[tile];
                out += '\0';
                out += char(random.below(6) == 0 ? random.below(8) : tile % 4);
            }
            out += '\x01';
        }
    }
    out.resize(size);
    return out;
}

std::string log(std::size_t size, std::uint32_t seed) {
    const char* levels[] = {"INFO ", "INFO ", "INFO ", "INFO ", "DEBUG", "DEBUG", "WARN ", "ERROR"};
    const char* users[] = {"alice", "bob",  "carol",   "dave",  "erin",  "frank", "grace", "heidi",
                           "ivan",  "judy", "mallory", "oscar", "peggy", "trent", "victor"};
    const char* paths[] = {"/api/v1/items",  "/api/v1/orders",    "/api/v1/users",
                           "/static/app.js", "/static/style.css", "/login",
                           "/logout",        "/search",           "/health",
                           "/api/v2/cart",   "/api/v2/checkout",  "/images/logo.png"};
    const char* methods[] = {"GET", "GET", "GET", "GET", "POST", "PUT", "DELETE"};
    const int statuses[] = {200, 200, 200, 200, 200, 200, 304, 301, 404, 500, 201, 403};
    const char* tables[] = {"orders", "items", "users", "sessions", "carts"};
    Random random(seed);
    std::string out;
    char line[512];
    std::uint64_t ms = 0;
    while (out.size() < size) {
        ms += random.below(40);
        std::uint64_t s = ms / 1000;
        int n = std::snprintf(line, sizeof line, "2026-12-%02u %02u:%02u:%02u.%03u %s [worker-%u] ",
                              unsigned(1 + s / 86400 % 28), unsigned(s / 3600 % 24),
                              unsigned(s / 60 % 60), unsigned(s % 60), unsigned(ms % 1000),
                              levels[random.below(8)], random.below(16));
        out.append(line, std::size_t(n));
        std::uint32_t ip =
            0x0a000000u | random.below(4) << 16 | random.below(8) << 8 | random.below(256);
        switch (random.below(10)) {
        case 0:
        case 1:
        case 2:
        case 3:
            n = std::snprintf(line, sizeof line,
                              "http: %s %s/%u %d %u bytes in %u ms from %u.%u.%u.%u\n",
                              methods[random.below(7)], paths[random.below(12)],
                              random.below(100000), statuses[random.below(12)], random.below(60000),
                              random.below(900), ip >> 24, ip >> 16 & 255, ip >> 8 & 255, ip & 255);
            break;
        case 4:
            n = std::snprintf(line, sizeof line,
                              "auth: user %s logged in from %u.%u.%u.%u (session %08x)\n",
                              users[random.below(15)], ip >> 24, ip >> 16 & 255, ip >> 8 & 255,
                              ip & 255, random.next());
            break;
        case 5:
            n = std::snprintf(
                line, sizeof line, "db: query on %s took %u ms, %u rows, pool %u/32 in use\n",
                tables[random.below(5)], random.below(300), random.below(5000), random.below(33));
            break;
        case 6:
            n = std::snprintf(line, sizeof line,
                              "cache: %s hit ratio %u.%u%%, %u entries, %u evicted\n",
                              tables[random.below(5)], 50 + random.below(50), random.below(10),
                              random.below(100000), random.below(500));
            break;
        case 7:
            n = std::snprintf(line, sizeof line,
                              "queue: job %u for %s done in %u ms (attempt %u)\n",
                              random.below(10000000), users[random.below(15)], random.below(20000),
                              1 + random.below(3));
            break;
        case 8:
            n = std::snprintf(line, sizeof line, "gc: heap %u MB of %u MB, pause %u.%03u s\n",
                              200 + random.below(800), 1024u << random.below(3), random.below(2),
                              random.below(1000));
            break;
        default:
            n = std::snprintf(line, sizeof line,
                              "http: upstream %u.%u.%u.%u:%u timed out after %u ms, retrying %s\n",
                              ip >> 24, ip >> 16 & 255, ip >> 8 & 255, ip & 255,
                              8000 + random.below(8), 1000 + random.below(9000),
                              paths[random.below(12)]);
            break;
        }
        out.append(line, std::size_t(n));
    }
    out.resize(size);
    return out;
}

std::string sprite(std::size_t size, std::uint32_t seed) {
    constexpr std::uint32_t width = 320;
    Random random(seed);
    std::string out;
    std::vector<std::uint8_t> row(width), above(width);
    while (out.size() < size) {
        // A frame: a background of two dithered colours and a few shaded boxes and discs.
        struct Shape {
            std::uint32_t x, y, w, h, colour;
            bool disc;
        } shapes[6];
        for (Shape& shape : shapes)
            shape = {random.below(width),  random.below(200),      8 + random.below(64),
                     8 + random.below(48), 16 + random.below(200), random.below(2) == 0};
        std::uint8_t back = std::uint8_t(random.below(16));
        for (std::uint32_t y = 0; y < 200 && out.size() < size; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                std::uint8_t pixel = std::uint8_t(back + ((x ^ y) & 1));
                for (const Shape& shape : shapes) {
                    if (x < shape.x || y < shape.y || x >= shape.x + shape.w ||
                        y >= shape.y + shape.h)
                        continue;
                    std::uint32_t dx = x - shape.x, dy = y - shape.y;
                    if (shape.disc && (2 * dx - shape.w) * (2 * dx - shape.w) +
                                              (2 * dy - shape.h) * (2 * dy - shape.h) >
                                          shape.w * shape.h)
                        continue;
                    pixel = std::uint8_t(shape.colour + (dx + dy) * 8 / (shape.w + shape.h));
                }
                if (random.below(10) == 0) pixel = std::uint8_t(random.next()); // noise
                row[x] = pixel;
            }
            // Many rows repeat the one above with a few pixels changed.
            if (y > 0 && random.below(3) == 0) {
                row = above;
                row[random.below(width)] = std::uint8_t(random.next());
            }
            out.append(reinterpret_cast<const char*>(row.data()), width);
            above = row;
        }
    }
    out.resize(size);
    return out;
}

std::string sound(std::size_t size, std::uint32_t seed) {
    Random random(seed);
    std::string out;
    const double pitches[] = {220.0, 246.9, 261.6, 293.7, 329.6, 349.2, 392.0, 440.0};
    while (out.size() < size) {
        double pitch = pitches[random.below(8)], phase = 0, overtone = 0;
        std::uint32_t length = 2000 + random.below(9000);
        for (std::uint32_t i = 0; i < length && out.size() < size; ++i) {
            double decay = 1.0 - double(i) / length;
            phase += pitch / 22050.0;
            overtone += 2 * pitch / 22050.0;
            double wave = 0;
            // A triangle and its octave, without the library's sine: the same bytes everywhere.
            double t = phase - double(std::uint64_t(phase)),
                   u = overtone - double(std::uint64_t(overtone));
            wave += 4 * (t < 0.5 ? t : 1 - t) - 1;
            wave += 0.4 * (4 * (u < 0.5 ? u : 1 - u) - 1);
            int sample = 128 + int(80 * decay * wave) + int(random.below(9)) - 4;
            out += char(sample < 0 ? 0 : sample > 255 ? 255 : sample);
        }
    }
    out.resize(size);
    return out;
}

} // namespace

int main(int argc, char** argv) {
    struct Kind {
        const char* name;
        std::string (*make)(std::size_t, std::uint32_t);
    } kinds[] = {{"level", level}, {"log", log}, {"sprite", sprite}, {"sound", sound}};
    const Kind* kind = nullptr;
    for (const Kind& candidate : kinds)
        if (argc >= 4 && argc <= 5 && std::strcmp(argv[1], candidate.name) == 0) kind = &candidate;
    if (kind == nullptr) {
        std::fprintf(stderr, "usage: make_input level|log|sprite|sound SIZE OUT [SEED]\n");
        return 2;
    }
    std::size_t size = std::strtoull(argv[2], nullptr, 10);
    std::uint32_t seed = argc == 5 ? std::uint32_t(std::strtoul(argv[4], nullptr, 10)) : 1;
    std::string bytes = kind->make(size, seed);
    std::FILE* out = std::fopen(argv[3], "wb");
    if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() ||
        std::fclose(out) != 0) {
        std::fprintf(stderr, "make_input: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
