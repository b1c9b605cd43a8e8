#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "payload/payload.h"
#include "platform/posix/host.h"
#include "support/installer_file.h"
#include "support/temp_dir.h"

namespace {

const char marker[] = "$$$V_START$$$";

u16 find(const std::string& window) {
    return find_marker(marker, reinterpret_cast<const u8*>(window.data()), u16(window.size()));
}

class Payload : public ::testing::Test {
protected:
    void SetUp() override { platform_reset_for_tests(); }

    // A program file of `bytes`; true when payload_open finds a payload in it, and then the
    // position it left the file at.
    bool open_file(const pack::Bytes& bytes, u32* position = nullptr) {
        write_file(path, bytes);
        PayloadStream stream{};
        if (!payload_open(path.c_str(), &stream)) return false;
        u32 at = 0;
        EXPECT_TRUE(file_position(stream.file, &at));
        if (position != nullptr) *position = at;
        file_close(stream.file);
        return true;
    }

    TempDir dir;
    std::string path = dir / "setup";
};

// The filler has no dollar sign, so it cannot form part of a match. The marker goes in without its
// NUL, and offset + 13 must not pass size.
pack::Bytes with_marker_at(std::size_t offset, std::size_t size) {
    pack::Bytes bytes(size, 'x');
    std::copy_n(marker, 13, bytes.begin() + std::ptrdiff_t(offset));
    return bytes;
}

} // namespace

TEST(FindMarker, FindsTheFirstWholeMatch) {
    EXPECT_EQ(find(std::string("ab") + marker + "cd"), 2);
    EXPECT_EQ(find(std::string(marker) + "tail"), 0); // index 0 counts as none
    EXPECT_EQ(find("xy$$$V_START$$"), 0);             // cut off by the window's end
    EXPECT_EQ(find(std::string("z") + marker), 1);    // ends exactly at the window's end
    EXPECT_EQ(find(std::string("a") + marker + "b" + marker), 1);
    // The first dollar sign belongs to a failed try; the search must start again at the next
    // character, not behind those it already compared.
    EXPECT_EQ(find("$$$$V_START$$$"), 1);
    EXPECT_EQ(find("..$$$__START$$$.."), 0); // the image's own template never matches
    EXPECT_EQ(find(""), 0);
}

TEST_F(Payload, TheMarkerMustBeginInsideTheWindow) {
    struct Case {
        std::size_t offset;
        bool found;
    };
    // The lowest and highest offsets taken are 15001 and 74987. A marker at 74987 ends at 75000,
    // and one byte later it is cut off. That 15000 is refused fits a window starting there, where
    // index 0 means no match. The 100 bytes behind the marker keep the file's own end from
    // deciding the outcome.
    for (Case entry : {Case{15000, false}, Case{15001, true}, Case{40000, true}, Case{74987, true},
                       Case{74988, false}, Case{90000, false}}) {
        u32 position = 0;
        EXPECT_EQ(open_file(with_marker_at(entry.offset, entry.offset + 13 + 100), &position),
                  entry.found)
            << entry.offset;
        if (entry.found) {
            EXPECT_EQ(position, entry.offset + 13) << entry.offset;
        }
    }
}

TEST_F(Payload, ShortFilesAndMissingFilesHaveNoPayload) {
    EXPECT_FALSE(open_file(pack::Bytes(15013, 'x')));
    // The lowest accepted offset plus the marker gives 15001 + 13 = 15014 bytes, the smallest file
    // that can be opened. Dropping one byte cuts off the marker's last character.
    pack::Bytes shortest = with_marker_at(15001, 15014);
    EXPECT_TRUE(open_file(shortest));
    shortest.pop_back();
    EXPECT_FALSE(open_file(shortest));
    EXPECT_FALSE(open_file({}));
    PayloadStream stream{};
    EXPECT_FALSE(payload_open((dir / "missing").c_str(), &stream));
}

TEST_F(Payload, TheFirstOfTwoMarkersWins) {
    pack::Bytes bytes = with_marker_at(20000, 30000);
    std::copy_n(marker, 13, bytes.begin() + 16000);
    u32 position = 0;
    ASSERT_TRUE(open_file(bytes, &position));
    EXPECT_EQ(position, 16013u);
}

TEST_F(Payload, WithoutTheSearchBufferTheRunEndsWithAMessageNotSilently) {
    write_file(path, with_marker_at(20000, 30000));
    // The block runs in a child process, so the failing allocation and the exit stay out of the
    // other tests. The file does hold a marker: returning false here would tell the caller that
    // there is no payload.
    EXPECT_EXIT(
        {
            mem_fail_after(0);
            PayloadStream stream{};
            payload_open(path.c_str(), &stream);
        },
        ::testing::ExitedWithCode(2), "not enough memory to look for the installation");
}

TEST_F(Payload, TheStubNeverHoldsTheMarker) {
    pack::Bytes stub = read_file(VANTREL_SFX);
    // The whole stub is searched, not just the stretch payload_open looks at. A marker in the stub
    // itself could be found ahead of the one that starts the payload.
    EXPECT_EQ(std::search(stub.begin(), stub.end(), marker, marker + 13), stub.end());
    PayloadStream stream{};
    EXPECT_FALSE(payload_open(VANTREL_SFX, &stream));
}

TEST_F(Payload, HeaderFieldsAreReadByTheirOffsets) {
    pack::HeaderFields fields = sample_header();
    fields.readme_name = "README.TXT";
    fields.reserved_text = "unused";
    fields.overwrite_mode = 0x0102;
    fields.total_size = 0x12345678;
    write_file(path, image_with_payload(20000, pack::payload_bytes(fields, {})));
    PayloadStream stream{};
    ASSERT_TRUE(payload_open(path.c_str(), &stream));
    static PayloadHeader header;
    ASSERT_TRUE(payload_read_header(&stream, &header));
    EXPECT_STREQ(header.title_text, "Sample Setup");
    EXPECT_STREQ(header.default_dir, "\\SAMPLE");
    EXPECT_STREQ(header.completion_text, "Sample was installed.");
    EXPECT_STREQ(header.failure_text, "Sample was not installed.");
    EXPECT_STREQ(header.readme_name, "README.TXT");
    EXPECT_EQ(header.overwrite_mode, 0x0102);
    EXPECT_EQ(0, std::memcmp(header.intro_screen, fields.intro_screen.data(), 4000));
    EXPECT_STREQ(header.closing_text, fields.closing_text.c_str());
    EXPECT_EQ(header.total_size, 0x12345678u);
    EntryRecord record{};
    EXPECT_EQ(payload_read_record(&stream, &record), RecordRead::end);
    file_close(stream.file);
}

TEST_F(Payload, TextsWithoutTheirNulEndInsideTheirField) {
    pack::HeaderFields fields = sample_header();
    // Texts as long as their fields leave no room for a NUL, so the reader must give up the last
    // byte to one: 80 becomes 79, 2000 becomes 1999, 13 becomes 12 and 50 becomes 49.
    fields.title_text = std::string(80, 'T');
    fields.closing_text = std::string(2000, 'c');
    pack::EntryRecord entry;
    entry.name = std::string(13, 'N');
    entry.description = std::string(50, 'D');
    write_file(path, image_with_payload(20000, pack::payload_bytes(fields, {entry})));
    PayloadStream stream{};
    ASSERT_TRUE(payload_open(path.c_str(), &stream));
    static PayloadHeader header;
    ASSERT_TRUE(payload_read_header(&stream, &header));
    EXPECT_EQ(std::string(header.title_text), std::string(79, 'T'));
    EXPECT_EQ(std::string(header.closing_text), std::string(1999, 'c'));
    EntryRecord record{};
    ASSERT_EQ(payload_read_record(&stream, &record), RecordRead::entry);
    EXPECT_EQ(std::string(record.name), std::string(12, 'N'));
    EXPECT_EQ(std::string(record.description), std::string(49, 'D'));
    file_close(stream.file);
}

TEST_F(Payload, AFileThatEndsInsideTheHeaderIsReported) {
    pack::Bytes payload = pack::payload_bytes(sample_header(), {});
    // The marker's 13 bytes and all but one of the header's 6486. Opening still works, as the
    // marker is whole.
    payload.resize(13 + 6485);
    write_file(path, image_with_payload(20000, payload));
    PayloadStream stream{};
    ASSERT_TRUE(payload_open(path.c_str(), &stream));
    static PayloadHeader header;
    EXPECT_FALSE(payload_read_header(&stream, &header));
    file_close(stream.file);
}

TEST_F(Payload, RecordsFollowEachOtherUntilTheEndRecord) {
    pack::EntryRecord first;
    first.name = "FIRST.TXT";
    first.description = "the first file";
    first.stream = pack::Bytes(40, 0xAB); // longer than the file: still read and skipped alike
    first.uncompressed_size = 12;
    first.crc = 0xBEEF;
    first.file_date = 0x5A21;
    first.file_time = 0x6B3C;
    pack::EntryRecord lookalike;
    lookalike.name = "$$$V_END$$$X"; // not the end record: byte 11 is not the NUL
    // The end record is the payload's last 77 bytes; its name and NUL take 12, which leaves the 65
    // overwritten below.
    pack::Bytes payload = pack::payload_bytes(sample_header(), {first, lookalike});
    // The end record's fields other than its name carry no meaning.
    std::fill(payload.end() - 65, payload.end(), 0xFF);
    write_file(path, image_with_payload(20000, payload));

    PayloadStream stream{};
    ASSERT_TRUE(payload_open(path.c_str(), &stream));
    static PayloadHeader header;
    ASSERT_TRUE(payload_read_header(&stream, &header));
    EntryRecord record{};
    u32 record_start = 0;
    ASSERT_TRUE(file_position(stream.file, &record_start));
    ASSERT_EQ(payload_read_record(&stream, &record), RecordRead::entry);
    EXPECT_STREQ(record.name, "FIRST.TXT");
    EXPECT_STREQ(record.description, "the first file");
    EXPECT_EQ(record.compressed_size, 40u);
    EXPECT_EQ(record.uncompressed_size, 12u);
    EXPECT_EQ(record.crc, 0xBEEF);
    EXPECT_EQ(record.file_date, 0x5A21);
    EXPECT_EQ(record.file_time, 0x6B3C);
    // Reading a record stops behind its 77 bytes. Four more stand before the data, so the next
    // record begins 77 + 4 + 40 = 121 bytes after this one.
    ASSERT_TRUE(file_seek_forward(stream.file, 4 + record.compressed_size));
    u32 next = 0;
    ASSERT_TRUE(file_position(stream.file, &next));
    EXPECT_EQ(next, record_start + 81 + 40);
    ASSERT_EQ(payload_read_record(&stream, &record), RecordRead::entry);
    EXPECT_STREQ(record.name, "$$$V_END$$$X");
    ASSERT_TRUE(file_seek_forward(stream.file, 4 + record.compressed_size));
    EXPECT_EQ(payload_read_record(&stream, &record), RecordRead::end);
    // Nothing is left to read behind the end record, and that must be told apart from a proper
    // end.
    EXPECT_EQ(payload_read_record(&stream, &record), RecordRead::incomplete);
    file_close(stream.file);
}

// The installer reads its own file in blocks and keeps the last bytes of each for the end: the
// verdict is the same wherever the blocks' edges fall, and the stream goes back to where
// payload_open left it.
TEST_F(Payload, TheWholeFileIsCheckedWhereverItsReadsEnd) {
    // The file's size (26,576 bytes and the filler, then the record's 24) on every side of the
    // reads' edges: they are 57,344 bytes, and the last 101 bytes wait for the next.
    std::vector<std::size_t> fillers = {0, 1, 100, 70000};
    for (std::size_t edge : {57344u, 2 * 57344u})
        for (int side : {-125, -101, -100, -77, -24, -1, 0, 1, 24, 77, 101})
            fillers.push_back(std::size_t(int(edge) + side) - 26576 - 24);
    for (std::size_t filler : fillers) {
        pack::HeaderFields header = sample_header();
        pack::Bytes payload = pack::payload_bytes(header, {});
        pack::Bytes image = image_with_payload(20000, payload);
        // Bytes behind the end record of a payload made before the check, so that the file's
        // size moves; then the record over all of them.
        image.insert(image.end() - 77, filler, u8(filler));
        pack::Bytes before = image;
        pack::append_file_check(image);
        struct Case {
            pack::Bytes bytes;
            FileEnd verdict;
        };
        pack::Bytes changed = image;
        changed[changed.size() / 2] ^= 1;
        const Case cases[] = {{image, FileEnd::good},
                              {changed, FileEnd::damaged},
                              {pack::Bytes(image.begin(), image.end() - 1), FileEnd::incomplete},
                              {before, FileEnd::unchecked}};
        for (const Case& c : cases) {
            write_file(path, c.bytes);
            PayloadStream stream{};
            ASSERT_TRUE(payload_open(path.c_str(), &stream));
            EXPECT_EQ(payload_check_file(&stream), c.verdict) << filler << " " << c.bytes.size();
            u32 at = 0;
            EXPECT_TRUE(file_position(stream.file, &at));
            EXPECT_EQ(at, 20000u + 13);
            file_close(stream.file);
        }
    }
}
