// How much an installation of many small files could gain by making each file (the kernel's
// calls: an unnamed file, its write, its link, its date, its close, as the stub makes them) on a
// second thread while the first decodes the next, against both in turn. The decoding is a
// stand-in of calibrated cost (a bitwise CRC over each file's bytes, `rounds` times; 2 rounds
// take about as long as the stub's decoding of 2,000 files of 8 KiB); the files are handed over
// through a ring of slots, the waiting side sleeping on a futex.
//   overlap_probe DIRECTORY serial|overlapped ROUNDS    prints the milliseconds taken
// The figures guide the writer's design; the installer has no such thread.
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

constexpr int file_count = 2000;
constexpr int file_size = 8389; // bench/run's 2,000 files
constexpr int ring_slots = 16;

std::uint8_t source[file_count][file_size];
std::uint8_t ring[ring_slots][file_size];
int directory_fd = -1;
int rounds = 0;
std::uint32_t kept = 0; // so that the stand-in decoding is not optimized away

void decode(int n, std::uint8_t* out) {
    std::uint32_t crc = 0;
    for (int round = 0; round < rounds; ++round)
        for (int i = 0; i < file_size; ++i) {
            crc = (crc >> 1) ^ (-(crc & 1) & 0xEDB88320u) ^ source[n][i];
            out[i] = std::uint8_t(source[n][i] ^ crc);
        }
    kept += crc;
}

void fail(const char* what) {
    std::perror(what);
    std::exit(1);
}

void make_file(int n, const std::uint8_t* bytes) {
    char name[32];
    std::snprintf(name, sizeof name, "F%06d.TXT", n);
    int fd = openat(directory_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) fail("openat");
    if (write(fd, bytes, file_size) != file_size) fail("write");
    if (linkat(fd, "", directory_fd, name, AT_EMPTY_PATH) != 0) fail("linkat");
    struct stat folder;
    if (fstat(directory_fd, &folder) != 0) fail("fstat"); // the name cache's check
    const timespec date[2] = {{315532800, 0}, {315532800, 0}};
    if (futimens(fd, date) != 0) fail("futimens");
    close(fd);
}

// Files handed over so far, and taken; the side that must wait sleeps on the other's count.
std::atomic<int> handed{0}, made{0};
std::atomic<bool> maker_sleeps{false}, decoder_sleeps{false};

void sleep_while(std::atomic<int>& count, int seen, std::atomic<bool>& sleeping) {
    sleeping.store(true);
    if (count.load() == seen)
        syscall(SYS_futex, reinterpret_cast<int*>(&count), FUTEX_WAIT_PRIVATE, seen, nullptr,
                nullptr, 0);
    sleeping.store(false);
}

void wake(std::atomic<int>& count, const std::atomic<bool>& sleeping) {
    if (sleeping.load())
        syscall(SYS_futex, reinterpret_cast<int*>(&count), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr,
                0);
}

void maker() {
    for (int n = 0; n < file_count; ++n) {
        for (int seen; (seen = handed.load(std::memory_order_acquire)) <= n;)
            sleep_while(handed, seen, maker_sleeps);
        make_file(n, ring[n % ring_slots]);
        made.store(n + 1, std::memory_order_release);
        wake(made, decoder_sleeps);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4 ||
        (std::strcmp(argv[2], "serial") != 0 && std::strcmp(argv[2], "overlapped") != 0)) {
        std::fprintf(stderr, "usage: overlap_probe DIRECTORY serial|overlapped ROUNDS\n");
        return 2;
    }
    rounds = std::atoi(argv[3]);
    for (int n = 0; n < file_count; ++n)
        for (int i = 0; i < file_size; ++i) source[n][i] = std::uint8_t(n * 31 + i * 7);
    directory_fd = open(argv[1], O_DIRECTORY | O_RDONLY | O_CLOEXEC);
    if (directory_fd < 0) fail(argv[1]);
    const auto start = std::chrono::steady_clock::now();
    if (argv[2][0] == 's') {
        for (int n = 0; n < file_count; ++n) {
            decode(n, ring[0]);
            make_file(n, ring[0]);
        }
    } else {
        std::thread making(maker);
        for (int n = 0; n < file_count; ++n) {
            for (int seen; n - (seen = made.load(std::memory_order_acquire)) >= ring_slots;)
                sleep_while(made, seen, decoder_sleeps);
            decode(n, ring[n % ring_slots]);
            handed.store(n + 1, std::memory_order_release);
            wake(handed, maker_sleeps);
        }
        making.join();
    }
    const std::chrono::duration<double, std::milli> taken =
        std::chrono::steady_clock::now() - start;
    std::printf("%.2f\n", taken.count());
    return int(kept & 0);
}
