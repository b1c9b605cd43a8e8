// Benchmark helper: writes one of the generated inputs, the same bytes on every run.
//   make_input level|log SIZE OUT
//   level: a game's level file: rooms copied from a few layouts with a tile changed here and
//          there, each tile a word of 3-5 letters from a small set, a NUL and a flags byte that
//          mostly follows the word; short tokens that recur everywhere.
//   log:   a service's log: timestamped lines from a few dozen kinds of message with numbers,
//          addresses, paths and names in them.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// xorshift32: small, and the same sequence everywhere.
struct Random {
    // Must not be zero: shifts and xors of zero give zero, so the sequence would stay there. From
    // any other value it never reaches zero.
    std::uint32_t state = 2463534242u;
    std::uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    // A number from 0 to n - 1; n must not be zero. Each call moves the state on, so adding or
    // removing a draw changes all the output after it.
    std::uint32_t below(std::uint32_t n) { return next() % n; }
};

// Draws the layouts first, then appends whole rooms until there are at least size bytes and cuts
// the result to length. A size of 0 gives an empty string.
std::string level(std::size_t size) {
    const char* words[] = {"WALL", "DOOR", "KEY", "GEM", "ROCK", "DIRT", "LAVA", "ICE"};
    constexpr std::uint32_t word_count = 8, layouts = 4, width = 24, height = 10;
    Random random;
    std::vector<std::vector<std::uint32_t>> rooms(layouts);
    for (auto& room : rooms)
        for (std::uint32_t i = 0; i < width * height; ++i) room.push_back(random.below(word_count));
    std::string out;
    for (std::uint32_t number = 0; out.size() < size; ++number) {
        // A copy, so the changes below stay in this room and the layout is the same for the next
        // one that uses it.
        std::vector<std::uint32_t> room = rooms[random.below(layouts)];
        // About one tile in 15 is drawn again, and one draw in eight gives the same word back, so
        // some 14 of a room's 240 tiles really change.
        for (std::uint32_t& tile : room)
            if (random.below(15) == 0) tile = random.below(word_count);
        out += "ROOM";
        // The NUL is added as a single character, because appending a C string stops before its
        // terminator.
        out += '\0';
        // The room's number in one byte: it starts again at 0 after 255.
        out += char(number % 256);
        out += '\0';
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                std::uint32_t tile = room[y * width + x];
                out += words[tile];
                out += '\0';
                // Five times in six the flags follow from the word: DIRT is tile 5, so its byte is
                // 5 % 4 = 1. Otherwise they are any value from 0 to 7, which may happen to be the
                // same.
                out += char(random.below(6) == 0 ? random.below(8) : tile % 4);
            }
            out += '\x01';
        }
    }
    // The last room usually runs past the size, so it is cut wherever the size falls, even inside
    // a word.
    out.resize(size);
    return out;
}

// Each line is made in two steps in the same buffer: the time, level and worker, then one of seven
// kinds of message. Lines are added until the size is reached.
std::string log(std::size_t size) {
    // Repeated entries are weights: INFO comes up in 4 draws of 8, DEBUG in 2, the others in 1
    // each. The methods and statuses below work the same way.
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
    Random random;
    std::string out;
    char line[512];
    // The log's own clock, in milliseconds. It starts at 0 and moves on 0 to 39 a line, so times
    // never go back and owe nothing to the real time of the run.
    std::uint64_t ms = 0;
    while (out.size() < size) {
        ms += random.below(40);
        std::uint64_t s = ms / 1000;
        // The day stays within 1 to 28, so the date is valid however long the log grows. With ms =
        // 90061007, s is 90061 and the stamp reads day 02, 01:01:01.007.
        int n = std::snprintf(line, sizeof line, "2026-12-%02u %02u:%02u:%02u.%03u %s [worker-%u] ",
                              unsigned(1 + s / 86400 % 28), unsigned(s / 3600 % 24),
                              unsigned(s / 60 % 60), unsigned(s % 60), unsigned(ms % 1000),
                              levels[random.below(8)], random.below(16));
        // snprintf returns the length of the full text even when it cuts it, so n may be used as a
        // count only while every line fits the buffer. A longer format needs a look at its size.
        out.append(line, std::size_t(n));
        std::uint32_t ip =
            0x0a000000u | random.below(4) << 16 | random.below(8) << 8 | random.below(256);
        // Four cases in ten are requests, and the other six kinds get one each.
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
            // The heap in use is 200 to 999 MB and the total is 1024, 2048 or 4096, so use never
            // passes the total.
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
        // The prefix was appended before the message overwrote the buffer, so only the message is
        // added here.
        out.append(line, std::size_t(n));
    }
    out.resize(size);
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4 || (std::strcmp(argv[1], "level") != 0 && std::strcmp(argv[1], "log") != 0)) {
        std::fprintf(stderr, "usage: make_input level|log SIZE OUT\n");
        return 2;
    }
    // Text that does not start with a number gives 0, and with it an empty file.
    std::size_t size = std::strtoull(argv[2], nullptr, 10);
    std::string bytes = std::strcmp(argv[1], "level") == 0 ? level(size) : log(size);
    std::FILE* out = std::fopen(argv[3], "wb");
    // fclose is part of the test because buffered bytes may reach the disk, and fail, only then.
    if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() ||
        std::fclose(out) != 0) {
        std::fprintf(stderr, "make_input: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
