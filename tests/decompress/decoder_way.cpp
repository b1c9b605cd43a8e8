// The decoder's way for this run of the tests: VANTREL_COMPACT_DECODER=1 selects the compact
// one, which the DOS build has alone, so that every case runs through both.
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "decompress/block_decoder.h"

namespace {

class DecoderWay : public ::testing::Environment {
public:
    void SetUp() override {
        const char* way = std::getenv("VANTREL_COMPACT_DECODER");
        decoder_select_compact(way != nullptr && std::strcmp(way, "1") == 0);
    }
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new DecoderWay);

} // namespace
