// The undo stack that every way out of a run unwinds.
#include <array>
#include <cstdio>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/posix/exit.h"
#include "platform/posix/start.h"

namespace {

template <int N> void report_step() {
    std::fprintf(stderr, "%d,", N);
}

template <int... N>
constexpr std::array<UndoStep, sizeof...(N)> steps(std::integer_sequence<int, N...>) {
    return {report_step<N>...};
}

constexpr int many = 12;
constexpr auto numbered_steps = steps(std::make_integer_sequence<int, many>());

} // namespace

// Steps beyond what the stack holds are a fault of the program, not a step to forget: that one
// is undone at once, then every other in reverse, and the run ends with a message.
TEST(UndoStack, AStepMoreThanItHoldsEndsTheRunAfterUndoingEveryStep) {
    static_assert(undo_capacity < many);
    std::string expected = "^";
    for (int step = undo_capacity; step >= 0; --step) expected += std::to_string(step) + ",";
    expected += "vantrel-sfx: internal error: more set-up steps than the undo stack holds\n$";
    EXPECT_EXIT(
        {
            platform_reset_for_tests();
            platform_finish(0); // unwinds whatever earlier tests of this process registered
            for (UndoStep step : numbered_steps) undo_push(step);
            std::fprintf(stderr, "not reached");
        },
        ::testing::ExitedWithCode(2), expected);
}

TEST(UndoStack, EveryWayOutUnwindsInReverse) {
    for (int status : {0, 1, 2}) {
        EXPECT_EXIT(
            {
                platform_reset_for_tests();
                platform_finish(0);
                for (int i = 0; i < 3; ++i) undo_push(numbered_steps[i]);
                if (status == 2) platform_fatal("stop");
                if (status == 1) platform_input_lost("gone");
                platform_exit(0);
            },
            ::testing::ExitedWithCode(status == 0   ? 0
                                      : status == 1 ? 3
                                                    : 2),
            status == 0   ? "^2,1,0,$"
            : status == 1 ? "^2,1,0,vantrel-sfx: gone\n$"
                          : "^2,1,0,vantrel-sfx: stop\n$");
    }
}
