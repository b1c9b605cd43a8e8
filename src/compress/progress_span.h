// One stage's share of a file's progress, handed down to the encoder's passes.
#pragma once

#include <cstddef>

#include "compress/lh5_encoder.h"

namespace compress {

// The stage's done / total is reported as from + span × done / total of the whole encoding.
struct ProgressSpan {
    const EncodeProgress* report = nullptr;
    double from = 0, span = 0;
    void at(std::size_t done, std::size_t total) const {
        if (report != nullptr && *report)
            (*report)(from + span * (total == 0 ? 1 : double(done) / double(total)));
    }
    ProgressSpan part(double start, double length) const {
        return {report, from + span * start, span * length};
    }
};
constexpr std::size_t progress_step = std::size_t(1) << 20;

} // namespace compress
