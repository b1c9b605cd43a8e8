#include <cerrno>
#include <clocale>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/posix/error_text.h"

// The installer stub's words for errors are the C library's, in English (the tests' locale is
// the C library's "C"): every number the table holds, and the form of one it does not.
TEST(ErrorText, SaysWhatStrerrorSays) {
    std::setlocale(LC_MESSAGES, "C");
    for (int error = 1; error <= 40; ++error) EXPECT_STREQ(error_text(error), std::strerror(error));
    for (int error :
         {EOVERFLOW, EILSEQ, EOPNOTSUPP, ETIMEDOUT, ESTALE, EDQUOT, ENOMEDIUM, ECANCELED})
        EXPECT_STREQ(error_text(error), std::strerror(error)) << error;
    EXPECT_EQ(std::string(error_text(EACCES)), "Permission denied");
    EXPECT_EQ(std::string(error_text(ENOSPC)), "No space left on device");
    for (int error : {-1, 41, 1000, 123456}) {
        SCOPED_TRACE(error);
        EXPECT_EQ(std::string(error_text(error)), "Unknown error " + std::to_string(error));
        EXPECT_STREQ(error_text(error), std::strerror(error));
    }
}
