// The frame case of bench_skin (frame_case.cpp).
#pragma once

#include "support/bench_support.h"

namespace quillon::skin::bench_frame {

// Adds the case's figure to `verdicts`; false when the case itself failed.
bool Run(int runs, bench::Verdicts& verdicts);

}  // namespace quillon::skin::bench_frame
