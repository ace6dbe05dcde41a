// The frame case of bench_skin (frame_case.cpp).
#pragma once

namespace quillon::skin::bench_frame {

// Prints the case's numbers; 0 when the target is met, 1 when missed, 2 on failure.
int Run(int runs);

}  // namespace quillon::skin::bench_frame
