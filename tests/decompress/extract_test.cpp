// Extraction of whole files: results, the payload's position, the replacement of targets, and
// real -lh5- streams from other encoders.
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "pack/lzh_reader.h"
#include "stream_file.h"
#include "support/jlha_streams.h"
#include "support/lh5_stream.h"

namespace {

// Shared between show_progress and the tests; it outlives each test, so whoever compares it must
// clear it first.
std::vector<u32> progress_reports;

// The progress an extraction reports, into the vector its context names.
void record_progress(void* reports, u32 file_done) {
    static_cast<std::vector<u32>*>(reports)->push_back(file_done);
}

u16 crc_of(const pack::Bytes& bytes) {
    EXPECT_TRUE(decoder_alloc());
    return decoder_crc16(0, bytes.data(), u32(bytes.size()));
}

// A stream of `size` copies of one byte: single-symbol blocks of up to 65536 symbols.
pack::Bytes run_stream(u32 size, u8 byte) {
    BitWriter bits;
    // A set with a single symbol spends no bits on each use, so the stream grows with the number
    // of blocks and not with the size.
    const SmallSet one{{}, 0};
    // The second condition lets size 0 in once, to write one block before the break. Otherwise the
    // loop splits the size: 100000 bytes become blocks of 65536 and 34464 symbols.
    for (u32 done = 0; done < size || done == 0;) {
        u32 n = std::min<u32>(size - done, 65536);
        // A full block's count does not fit 16 bits: 65536 becomes 0 in the cast, which is how the
        // stream's count field expresses it.
        BlockWriter(bits).block(u16(n), one, LitlenSet{{}, byte}, one, {});
        done += n;
        if (size == 0) break;
    }
    return bits.bytes();
}

pack::Bytes le32(u32 value) {
    // Lowest byte first, whatever the host's byte order: 5000 is 0x1388 and gives 88 13 00 00.
    return {u8(value), u8(value >> 8), u8(value >> 16), u8(value >> 24)};
}

class Extract : public ::testing::Test {
protected:
    void SetUp() override {
        platform_reset_for_tests();
        ASSERT_TRUE(drive_map('C', drive.path().c_str()));
        progress_reports.clear();
    }

    // The payload file: some bytes before, the size prefix, the stream, and a next record.
    struct Layout {
        pack::Bytes bytes;
        u32 start;
        u32 next;
    };
    // The prefix is a parameter of its own so that a test can make it disagree with the size
    // passed to extract. With a stream of 20 bytes, start is 100, next is 100 + 4 + 20 = 124, and
    // the marker fills bytes 124 to 127.
    static Layout layout(const pack::Bytes& stream, u32 prefix) {
        Layout out;
        out.bytes = pack::Bytes(100, 0xEE);
        out.start = 100;
        pack::Bytes size = le32(prefix);
        out.bytes.insert(out.bytes.end(), size.begin(), size.end());
        out.bytes.insert(out.bytes.end(), stream.begin(), stream.end());
        out.next = u32(out.bytes.size());
        for (char c : std::string("NEXT")) out.bytes.push_back(u8(c));
        return out;
    }

    // Extracts to C:\OUT.BIN; the result and where the payload was left.
    i16 extract(const Layout& file_layout, u32 compressed, u32 size, u16 crc, u32* left_at,
                const char* target = "C:\\OUT.BIN") {
        StreamFile file(file_layout.bytes);
        EXPECT_TRUE(file_seek_start(file.stream()->file, file_layout.start));
        const ExtractProgress progress{record_progress, &progress_reports};
        i16 result = extract_file(file.stream(), target, compressed, size, crc, &progress);
        *left_at = file.position();
        return result;
    }

    std::vector<std::string> leftovers() { // temporary files left in the drive's directory
        std::vector<std::string> names;
        DIR* dir = opendir(drive.path().c_str());
        // rfind with position 0 can match only at the start of the name, so this is a prefix test;
        // the target itself and the dot entries are passed over.
        while (dirent* entry = readdir(dir))
            if (std::string(entry->d_name).rfind(".vantrel", 0) == 0)
                names.push_back(entry->d_name);
        closedir(dir);
        return names;
    }

    // Must stay declared before out_path, whose initializer uses it: members are initialized in
    // the order of their declaration.
    TempDir drive;
    std::string out_path = drive / "out.bin";
};

} // namespace

TEST_F(Extract, ChunksAndProgressReports) {
    struct Case {
        u32 size;
        std::vector<u32> reports;
    };
    // The sizes lie around the 8192-byte chunk. Exactly 8192 must give one report and no empty
    // second chunk, 8193 a second chunk of one byte, and an empty file no report at all.
    for (const Case& entry : {Case{0, {}}, Case{1, {1}}, Case{8192, {8192}},
                              Case{8193, {8192, 8193}}, Case{20000, {8192, 16384, 20000}}}) {
        progress_reports.clear();
        pack::Bytes expected(entry.size, 'r');
        pack::Bytes stream = run_stream(entry.size, 'r');
        Layout file = layout(stream, entry.size);
        u32 left_at = 0;
        EXPECT_EQ(extract(file, u32(stream.size()), entry.size, crc_of(expected), &left_at),
                  extract_ok)
            << entry.size;
        EXPECT_EQ(left_at, file.next) << entry.size;
        EXPECT_EQ(progress_reports, entry.reports) << entry.size;
        EXPECT_EQ(read_file(out_path), expected) << entry.size;
        EXPECT_EQ(extracted_crc(), crc_of(expected));
    }
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(Extract, IntoMemoryReportsThroughTheRecordItIsGiven) {
    const pack::Bytes expected(20000, 'm');
    const pack::Bytes stream = run_stream(20000, 'm');
    const Layout file_layout = layout(stream, 20000);
    const ExtractProgress progress{record_progress, &progress_reports};
    for (const ExtractProgress* given : {&progress, static_cast<const ExtractProgress*>(nullptr)}) {
        progress_reports.clear();
        pack::Bytes out(expected.size(), 0);
        StreamFile file(file_layout.bytes);
        ASSERT_TRUE(file_seek_start(file.stream()->file, file_layout.start));
        EXPECT_EQ(extract_to_memory(file.stream(), out.data(), u32(stream.size()), 20000,
                                    crc_of(expected), given),
                  extract_ok);
        EXPECT_EQ(file.position(), file_layout.next);
        EXPECT_EQ(out, expected);
        const std::vector<u32> reports = {8192, 16384, 20000};
        EXPECT_EQ(progress_reports, given != nullptr ? reports : std::vector<u32>());
    }
    EXPECT_FALSE(file_exists(out_path));
}

TEST_F(Extract, Crc16IsTheArcVariant) {
    ASSERT_TRUE(decoder_alloc());
    const u8 one = 1, all = 0xFF;
    EXPECT_EQ(decoder_crc16(0, &one, 1), 0xC0C1);
    EXPECT_EQ(decoder_crc16(0, &all, 1), 0x4040);
    const std::string check = "123456789";
    EXPECT_EQ(decoder_crc16(0, reinterpret_cast<const u8*>(check.data()), 9), 0xBB3D);
}

TEST_F(Extract, AnExistingTargetGetsTheNewContentInItsPlace) {
    // The old text is longer than the 10 new bytes, so writing over it without cutting the file
    // would leave a tail and fail the comparison.
    write_file(out_path, std::string("old content that is longer than the new"));
    pack::Bytes expected(10, 'n');
    pack::Bytes stream = run_stream(10, 'n');
    u32 left_at = 0;
    EXPECT_EQ(extract(layout(stream, 10), u32(stream.size()), 10, crc_of(expected), &left_at),
              extract_ok);
    EXPECT_EQ(read_file(out_path), expected);
    struct stat info;
    ASSERT_EQ(stat(out_path.c_str(), &info), 0);
    // umask can only be read by setting it, hence the call with 0 and the second one that puts the
    // old value back.
    mode_t mask = umask(0);
    umask(mask);
    // The replaced file must have the mode of an ordinarily created one: with a mask of 022 that
    // is 0644. A temporary file made with mode 0600 and merely renamed would fail here.
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

TEST_F(Extract, FailuresLeaveTheTargetAsItWasAndThePayloadAtTheNextRecord) {
    pack::Bytes good(5000, 'g');
    pack::Bytes stream = run_stream(5000, 'g');
    u16 crc = crc_of(good);
    BitWriter damaged_bits;
    damaged_bits.put(1, 16);
    damaged_bits.put(0, 5);
    damaged_bits.put(19, 5); // a single code-length symbol outside its set
    pack::Bytes damaged = damaged_bits.bytes();
    make_dirs(drive / "sub");

    struct Case {
        const char* what;
        Layout file;
        u32 compressed;
        u32 size;
        u16 crc;
        const char* target;
        i16 result;
        std::vector<u32> reports;
    };
    const Case table[] = {
        {"CRC-16 differs",
         layout(stream, 5000),
         u32(stream.size()),
         5000,
         u16(crc ^ 1),
         "C:\\OUT.BIN",
         extract_damaged,
         {5000}},
        {"size prefix is not the record's",
         layout(stream, 5001),
         u32(stream.size()),
         5000,
         crc,
         "C:\\OUT.BIN",
         extract_damaged,
         {}},
        // The stream and its prefix agree, CRC-16 and all: only the record says otherwise.
        {"size prefix and stream agree, the record does not",
         layout(stream, 5000),
         u32(stream.size()),
         4999,
         crc,
         "C:\\OUT.BIN",
         extract_damaged,
         {}},
        {"damaged stream",
         layout(damaged, 5000),
         u32(damaged.size()),
         5000,
         crc,
         "C:\\OUT.BIN",
         extract_damaged,
         {}},
        {"target's directory missing",
         layout(stream, 5000),
         u32(stream.size()),
         5000,
         crc,
         "C:\\NODIR\\OUT.BIN",
         extract_not_written,
         {}},
        {"target is a directory",
         layout(stream, 5000),
         u32(stream.size()),
         5000,
         crc,
         "C:\\SUB",
         extract_not_written,
         {}},
        {"target name refused",
         layout(stream, 5000),
         u32(stream.size()),
         5000,
         crc,
         "C:\\O?T.BIN",
         extract_not_written,
         {}},
    };
    for (const Case& entry : table) {
        write_file(out_path, std::string("the old file"));
        progress_reports.clear();
        u32 left_at = 0;
        EXPECT_EQ(
            extract(entry.file, entry.compressed, entry.size, entry.crc, &left_at, entry.target),
            entry.result)
            << entry.what;
        EXPECT_EQ(left_at, entry.file.next) << entry.what;
        EXPECT_EQ(progress_reports, entry.reports) << entry.what;
        EXPECT_EQ(read_file(out_path),
                  pack::Bytes({'t', 'h', 'e', ' ', 'o', 'l', 'd', ' ', 'f', 'i', 'l', 'e'}))
            << entry.what;
        EXPECT_TRUE(leftovers().empty()) << entry.what;
    }
}

TEST_F(Extract, AStreamDecodedPastItsEndIsDamaged) {
    // A real stream whose record and size prefix claim more than it holds: past its last byte
    // the decoder would read zero bits, and a block of them decodes to zeros without end.
    const pack::Bytes data = sample_text(46000, 9);
    const std::vector<pack::EntryRecord> made = jlha_entries({{"TEXT.TXT", data, ""}});
    const pack::Bytes& stream = made[0].stream;
    const u32 compressed = u32(stream.size());
    // The CRC-16 of the data and then zeros, as a decoding on zero bits would produce them.
    const u32 extended = u32(data.size()) + 100000;
    pack::Bytes zero_extended = data;
    zero_extended.resize(extended, 0);
    struct Case {
        const char* what;
        u32 size;
        u16 crc;
    };
    const Case table[] = {
        {"zeros whose CRC-16 matches", extended, crc_of(zero_extended)},
        {"4 GiB - 1 bytes", 0xFFFFFFFF, crc_of(data)},
    };
    for (const Case& entry : table) {
        write_file(out_path, std::string("the old file"));
        progress_reports.clear();
        Layout file = layout(stream, entry.size);
        u32 left_at = 0;
        EXPECT_EQ(extract(file, compressed, entry.size, entry.crc, &left_at), extract_damaged)
            << entry.what;
        EXPECT_EQ(left_at, file.next) << entry.what;
        // Every chunk that reached the file was decoded from the stream's own bits.
        ASSERT_FALSE(progress_reports.empty()) << entry.what;
        // Both claimed sizes exceed the data, so chunks come in full rings of 8192. Five of them
        // make 40960, within the 46000 real bytes; a sixth would report 49152 and could only be
        // filled with invented data.
        EXPECT_LE(progress_reports.back(), data.size()) << entry.what;
        EXPECT_EQ(read_file(out_path),
                  pack::Bytes({'t', 'h', 'e', ' ', 'o', 'l', 'd', ' ', 'f', 'i', 'l', 'e'}))
            << entry.what;
        EXPECT_TRUE(leftovers().empty()) << entry.what;
    }
    // The same stream with its true size restores, however its last code looks ahead.
    u32 left_at = 0;
    EXPECT_EQ(extract(layout(stream, u32(data.size())), compressed, u32(data.size()), crc_of(data),
                      &left_at),
              extract_ok);
    EXPECT_EQ(read_file(out_path), data);
}

TEST_F(Extract, ARecordWhoseNextRecordLiesPast4GiBIsIncomplete) {
    // 4 + compressed_size past the stream's start wraps to a place before it: the payload is
    // never put back there, where reading records could go round in a circle.
    pack::Bytes stream = run_stream(5000, 'g');
    const u16 crc = crc_of(pack::Bytes(5000, 'g'));
    struct Case {
        const char* target;
        u32 prefix; // the prefix is not the record's, or the target cannot be made
    };
    for (const Case& entry : {Case{"C:\\OUT.BIN", 5001}, Case{"C:\\NODIR\\OUT.BIN", 5000}}) {
        write_file(out_path, std::string("the old file"));
        u32 left_at = 0;
        EXPECT_EQ(
            extract(layout(stream, entry.prefix), 0xFFFFFFF0u, 5000, crc, &left_at, entry.target),
            extract_incomplete)
            << entry.target;
        EXPECT_EQ(read_file(out_path),
                  pack::Bytes({'t', 'h', 'e', ' ', 'o', 'l', 'd', ' ', 'f', 'i', 'l', 'e'}));
        EXPECT_TRUE(leftovers().empty());
    }
}

TEST_F(Extract, AReadOnlyTargetIsNotReplaced) {
    write_file(out_path, std::string("read-only"));
    // The file's mode alone does not prevent a rename over it, which needs write permission on the
    // directory. The refusal therefore has to come from a check of the target itself.
    chmod(out_path.c_str(), 0444);
    pack::Bytes stream = run_stream(10, 'n');
    u32 left_at = 0;
    EXPECT_EQ(
        extract(layout(stream, 10), u32(stream.size()), 10, crc_of(pack::Bytes(10, 'n')), &left_at),
        extract_not_written);
    EXPECT_EQ(read_file(out_path), pack::Bytes({'r', 'e', 'a', 'd', '-', 'o', 'n', 'l', 'y'}));
}

TEST_F(Extract, APayloadThatEndsInsideTheStreamIsIncomplete) {
    pack::Bytes good(30000, 'g');
    std::vector<int> used = {'g', 'h'};
    pack::Bytes stream = run_stream(30000, 'g');
    // The cuts leave none of the stream, its first 3 bytes, and all but its last byte.
    for (std::size_t cut : {std::size_t(0), std::size_t(3), stream.size() - 1}) {
        Layout file = layout(stream, 30000);
        // Keeps the 100 leading bytes, the whole prefix and `cut` bytes of the stream; the marker
        // of the next record goes too, so the file really ends there.
        file.bytes.resize(file.start + 4 + cut);
        u32 left_at = 0;
        EXPECT_EQ(extract(file, u32(stream.size()), 30000, crc_of(good), &left_at),
                  extract_incomplete)
            << cut;
        // No old file was written in this test, so any out.bin would be a partial result.
        EXPECT_FALSE(file_exists(out_path)) << cut;
        EXPECT_TRUE(leftovers().empty()) << cut;
    }
    Layout no_prefix = layout(stream, 30000);
    // Leaves 2 of the prefix's 4 bytes, so the end comes before the stream is even reached.
    no_prefix.bytes.resize(no_prefix.start + 2);
    u32 left_at = 0;
    EXPECT_EQ(extract(no_prefix, u32(stream.size()), 30000, crc_of(good), &left_at),
              extract_incomplete);
}

TEST_F(Extract, AFullDiskIsNotWrittenAndLeavesNoPartialFile) {
    // In a child process, whose file size limit stands in for a full disk.
    auto fill_the_disk = [this] {
        // By default this signal ends the process when a write exceeds the limit. Ignored, it lets
        // the write fail with an error, as on a full disk.
        signal(SIGXFSZ, SIG_IGN);
        write_file(out_path, std::string("the old file"));
        // The limit stays for the rest of the process, as the hard limit is lowered too; that is
        // why a child runs this. The old file's 12 bytes and the short payload fit under it, while
        // the third chunk of output would reach 24576 and cross it.
        rlimit limit{20000, 20000};
        setrlimit(RLIMIT_FSIZE, &limit);
        pack::Bytes expected(100000, 'f');
        pack::Bytes stream = run_stream(100000, 'f');
        u32 left_at = 0;
        i16 result =
            extract(layout(stream, 100000), u32(stream.size()), 100000, crc_of(expected), &left_at);
        pack::Bytes old = {'t', 'h', 'e', ' ', 'o', 'l', 'd', ' ', 'f', 'i', 'l', 'e'};
        bool kept = read_file(out_path) == old;
        // _Exit skips destructors and exit handlers, so the child does not clean up the directory
        // it shares with its parent. The exit status is the only thing handed back, so it combines
        // all three conditions.
        std::_Exit(result == extract_not_written && kept && leftovers().empty() ? 0 : 1);
    };
    EXPECT_EXIT(fill_the_disk(), ::testing::ExitedWithCode(0), "");
}

TEST_F(Extract, LaterExtractionsObtainNoMemoryAndKeepTheRing) {
    ASSERT_TRUE(decoder_alloc());
    pack::Bytes stream = run_stream(8192, 'a');
    u32 left_at = 0;
    // 8192 bytes fill the ring exactly once, so every position in it holds 'a'.
    ASSERT_EQ(extract(layout(stream, 8192), u32(stream.size()), 8192,
                      crc_of(pack::Bytes(8192, 'a')), &left_at),
              extract_ok);
    // Set only after the first extraction, which is free to allocate; the next one has to succeed
    // without.
    mem_fail_after(0);
    // A match from before the file's start copies what the ring still holds: the last file.
    BitWriter bits;
    // One symbol makes the whole file. Literal/length symbols from 256 up stand for matches of 3
    // bytes and more, so 256 + 7 copies 10 bytes, and position symbol 0 means the byte just
    // before. At the file's start that byte is the last one of the previous extraction.
    BlockWriter(bits).block(1, SmallSet{{}, 0}, LitlenSet{{}, 256 + 7}, SmallSet{{}, 0}, {});
    pack::Bytes reach_back = bits.bytes();
    EXPECT_EQ(extract(layout(reach_back, 10), u32(reach_back.size()), 10,
                      crc_of(pack::Bytes(10, 'a')), &left_at),
              extract_ok);
    // The setting is global and would otherwise reach the tests that follow.
    mem_fail_after(-1);
}

// ---- Real streams -------------------------------------------------------------------------------

namespace {

// Extracts one archive member through the payload path: size prefix, then the raw stream.
i16 extract_member(const pack::Bytes& archive, const pack::LzhMember& member,
                   const std::string& dir, pack::Bytes* restored) {
    pack::Bytes payload = le32(member.original_size);
    payload.insert(payload.end(), archive.begin() + std::ptrdiff_t(member.data_offset),
                   archive.begin() + std::ptrdiff_t(member.data_offset + member.compressed_size));
    StreamFile file(payload);
    i16 result = extract_file(file.stream(), "C:\\MEMBER.OUT", member.compressed_size,
                              member.original_size, member.crc, nullptr);
    if (result == extract_ok) *restored = read_file(dir + "/member.out");
    return result;
}

} // namespace

TEST_F(Extract, StreamsWrittenByJlhaRestoreByteForByte) {
    // The fixed seed, with a generator whose sequence the C++ standard defines, gives the same
    // inputs in every run.
    std::mt19937 random(12345);
    auto text = [&](std::size_t size) {
        const char* words[] = {"installer ", "payload ", "the ",   "of ",   "DOS ",
                               "screen\r\n", "window ",  "gauge ", "1994 ", "archive "};
        pack::Bytes out;
        while (out.size() < size)
            for (const char* c = words[random() % 10]; *c != '\0' && out.size() < size; ++c)
                out.push_back(u8(*c));
        return out;
    };
    auto binary = [&](std::size_t size) {
        pack::Bytes out(size);
        // In every 251 bytes the first 40 are random and the rest follow a slowly changing
        // pattern, which gives a mixture of literals and matches. Byte 300, with 300 % 251 = 49,
        // is the low byte of 9300 ^ 2, or 0x56.
        for (std::size_t i = 0; i < size; ++i)
            out[i] = u8(i % 251 < 40 ? random() : (i * 31) ^ (i >> 7));
        return out;
    };
    auto noise = [&](std::size_t size) {
        pack::Bytes out(size);
        for (u8& byte : out) byte = u8(random());
        return out;
    };
    struct Input {
        std::string name;
        pack::Bytes bytes;
        bool compressible; // jlha stores the others as -lh0-
    };
    pack::Bytes mixed;
    // Four rounds of text, binary and noise, 1,920,000 bytes in all: far more symbols than one
    // block can count, and statistics that change along the way, so the decoder has to rebuild its
    // tables repeatedly.
    for (int part = 0; part < 12; ++part) {
        pack::Bytes piece = part % 3 == 0   ? text(250000)
                            : part % 3 == 1 ? binary(200000)
                                            : noise(30000);
        mixed.insert(mixed.end(), piece.begin(), piece.end());
    }
    std::vector<Input> inputs = {
        {"text.txt", text(100000), true},
        {"binary.bin", binary(100000), true},
        {"zeros.bin", pack::Bytes(70000, 0), true},
        {"noise.bin", noise(50000), false},
        {"empty", {}, false},
        {"one", {'x'}, false},
        {"b8191", text(8191), true},
        {"b8192", text(8192), true},
        {"b8193", text(8193), true},
        {"b20000", binary(20000), true},
        {"mixed.bin", mixed, true},
    };
    TempDir work;
    // Running inside the directory keeps paths out of the stored names, which are compared with
    // the plain input names below.
    std::string command = "cd '" + work.path() + "' && jlha ao5q archive.lzh";
    for (const Input& input : inputs) {
        write_file(work / input.name, input.bytes);
        command += " " + input.name;
    }
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0)
        << "jlha is needed: " << command;
    pack::Bytes archive = read_file(work / "archive.lzh");
    pack::LzhArchive listing = pack::read_lzh(archive);
    ASSERT_EQ(listing.error, "");
    ASSERT_EQ(listing.members.size(), inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        // Members are paired with inputs by index, relying on the archive keeping the order of the
        // command line; the name check stops the test if it does not.
        const pack::LzhMember& member = listing.members[i];
        ASSERT_EQ(member.name, inputs[i].name);
        EXPECT_EQ(member.original_size, inputs[i].bytes.size()) << member.name;
        if (!inputs[i].compressible) {
            EXPECT_NE(member.method, "-lh5-") << member.name;
            continue;
        }
        ASSERT_EQ(member.method, "-lh5-") << member.name;
        pack::Bytes restored;
        EXPECT_EQ(extract_member(archive, member, drive.path(), &restored), extract_ok)
            << member.name;
        EXPECT_EQ(restored, inputs[i].bytes) << member.name;
        EXPECT_EQ(extracted_crc(), member.crc) << member.name;
    }
}

TEST_F(Extract, TheCorpusOfRealArchivesRestoresToItsStoredCrc) {
    DIR* dir = opendir(LZH_CORPUS);
    ASSERT_NE(dir, nullptr) << LZH_CORPUS;
    int members = 0;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        // The length test must come first: for a shorter name such as "..", size() - 4 would wrap
        // around and substr would throw.
        if (name.size() < 4 || name.substr(name.size() - 4) != ".lzh") continue;
        pack::Bytes archive = read_file(std::string(LZH_CORPUS) + "/" + name);
        pack::LzhArchive listing = pack::read_lzh(archive);
        if (name == "regression__truncated.lzh") {
            // The member's stream is cut short: reported by the reader, never decoded past.
            EXPECT_NE(listing.error, "") << name;
            continue;
        }
        EXPECT_EQ(listing.error, "") << name;
        for (const pack::LzhMember& member : listing.members) {
            if (member.method != "-lh5-") continue;
            pack::Bytes restored;
            // No originals are at hand to compare with; extract_ok itself carries the proof, since
            // it requires the decoded bytes to match the member's CRC.
            EXPECT_EQ(extract_member(archive, member, drive.path(), &restored), extract_ok)
                << name << ": " << member.name;
            EXPECT_EQ(restored.size(), member.original_size) << name;
            ++members;
        }
    }
    closedir(dir);
    // Without this floor, a directory with no matching archives would pass with nothing decoded.
    EXPECT_GE(members, 35);
}
