// The encoder tells how far one file's encoding has come, within the file, at both levels.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compress/lh5_encoder.h"
#include "support/jlha_streams.h"

TEST(EncodeProgress, WithinOneFileAtBothLevelsNeverBackAndTheStreamUnchanged) {
    struct Case {
        bool best;
        std::size_t size;
    };
    // Several megabytes at the default level, more than one parsing piece at --best.
    for (const Case& c : {Case{false, 3u << 20}, Case{true, (9u << 20) / 8}}) {
        const pack::Bytes data = sample_text(c.size, 5);
        compress::EncodeOptions options;
        options.best = c.best;
        std::vector<double> reports;
        pack::Bytes stream = compress::encode_lh5(
            data, options, [&](double fraction) { reports.push_back(fraction); });
        const std::string level = c.best ? "--best" : "default";
        EXPECT_EQ(stream, compress::encode_lh5(data, options)) << level;
        ASSERT_FALSE(reports.empty()) << level;
        EXPECT_EQ(reports.back(), 1.0) << level;
        int within = 0;
        for (std::size_t i = 0; i < reports.size(); ++i) {
            EXPECT_GE(reports[i], 0.0) << level;
            EXPECT_LE(reports[i], 1.0) << level;
            if (i > 0) {
                EXPECT_GE(reports[i], reports[i - 1]) << level << " at report " << i;
            }
            within += reports[i] > 0.0 && reports[i] < 1.0;
        }
        EXPECT_GE(within, 2) << level;
    }
    // Nothing to encode still ends at 1.
    std::vector<double> reports;
    compress::encode_lh5({}, {}, [&](double fraction) { reports.push_back(fraction); });
    EXPECT_EQ(reports, std::vector<double>{1.0});
}
