#include "memory_stream.h"

TEST(BitInput, BitsComeMostSignificantFirst) {
    MemoryStream file({0xA5, 0x0F});
    file.start(2);
    EXPECT_EQ(get_bits(4), 0xA);
    // The field straddles the two bytes: 5 from 0xA5, then 0 from 0x0F.
    EXPECT_EQ(get_bits(8), 0x50);
    EXPECT_EQ(get_bits(4), 0xF);
    EXPECT_EQ(get_bits(16), 0); // then the endless 0 bits
}

TEST(BitInput, ZeroAndSixteenBitFields) {
    MemoryStream file({0x12, 0x34, 0x56, 0x78});
    file.start(4);
    EXPECT_EQ(get_bits(0), 0);
    EXPECT_EQ(bit_buffer(), 0x1234);
    EXPECT_EQ(get_bits(16), 0x1234);
    skip_bits(0);
    EXPECT_EQ(bit_buffer(), 0x5678);
    skip_bits(3);
    EXPECT_EQ(bit_buffer(), u16(0x5678 << 3));
}

TEST(BitInput, TheBudgetBoundsWhatIsTaken) {
    MemoryStream empty({0xFF, 0xFF});
    empty.start(0);
    EXPECT_EQ(bit_buffer(), 0);
    EXPECT_EQ(empty.taken(), 0u);

    MemoryStream one({0xFF, 0xAA, 0xBB});
    one.start(1);
    EXPECT_EQ(bit_buffer(), 0xFF00);
    for (int i = 0; i < 100; ++i) get_bits(16);
    EXPECT_EQ(get_bits(16), 0);
    EXPECT_EQ(one.taken(), 1u); // the source is not read past the budget
    EXPECT_FALSE(bit_source_ended());
}

TEST(BitInput, ASourceThatEndsInsideTheBudgetGivesOnesAndIsMarked) {
    MemoryStream file({0x81});
    file.start(3);
    EXPECT_EQ(get_bits(8), 0x81);
    // Two of the three budgeted bytes are missing, and each reads as 0xFF.
    EXPECT_EQ(get_bits(16), 0xFFFF);
    EXPECT_EQ(get_bits(16), 0);
    EXPECT_TRUE(bit_source_ended());
}

TEST(BitInput, ASourceThatFailsInsideTheBudgetGivesOnesAndIsMarked) {
    // One byte, then a read error: the error counts as the end of the source.
    struct Failing {
        int reads = 0;
    } failing;
    // The call count travels through the context pointer, as the lambda captures nothing.
    auto read = [](void* context, u8* buffer, u32) -> i32 {
        if (static_cast<Failing*>(context)->reads++ > 0) return -1;
        buffer[0] = 0x81;
        return 1;
    };
    ASSERT_TRUE(decoder_alloc());
    set_bit_source(ByteSource{read, &failing}, 3);
    decoder_reset();
    EXPECT_EQ(get_bits(8), 0x81);
    EXPECT_EQ(get_bits(16), 0xFFFF);
    EXPECT_EQ(get_bits(16), 0);
    EXPECT_TRUE(bit_source_ended());
    EXPECT_EQ(failing.reads, 2); // once failed, the source is not asked again
}
