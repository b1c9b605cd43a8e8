#include <gtest/gtest.h>

#include "compress/literal_stream.h"
#include "decompress/extract.h"
#include "platform/posix/host.h"
#include "support/jlha_streams.h"
#include "support/temp_dir.h"

TEST(LiteralStream, DecodesToItsInputWithItsCrc) {
    platform_reset_for_tests();
    TempDir drive;
    ASSERT_TRUE(drive_map('C', drive.path().c_str()));
    ASSERT_TRUE(decoder_alloc());
    pack::Bytes all_bytes;
    for (int i = 0; i < 256; ++i) all_bytes.push_back(std::uint8_t(i));
    for (const pack::Bytes& data :
         {pack::Bytes{}, pack::Bytes{'x'}, all_bytes, sample_text(65535, 4), sample_text(65536, 5),
          sample_text(200000, 6)}) {
        pack::Bytes stream = compress::literal_stream(data);
        pack::Bytes payload = {std::uint8_t(data.size()), std::uint8_t(data.size() >> 8),
                               std::uint8_t(data.size() >> 16), std::uint8_t(data.size() >> 24)};
        payload.insert(payload.end(), stream.begin(), stream.end());
        write_file(drive / "payload", payload);
        PayloadStream file{file_open_program((drive / "payload").c_str())};
        EXPECT_EQ(extract_file(&file, "C:\\OUT", u32(stream.size()), u32(data.size()),
                               compress::crc16(data), nullptr),
                  extract_ok)
            << data.size();
        file_close(file.file);
        EXPECT_EQ(read_file(drive / "out"), data);
        EXPECT_EQ(compress::crc16(data), decoder_crc16(0, data.data(), u32(data.size())));
    }
}
