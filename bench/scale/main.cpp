// rl_scale: prints each path's time at the three sizes and its growth factors.
#include "bench/scale/scale.h"

#include "platform/core/log.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>

namespace rl::bench {

double nowSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace rl::bench

int main(int argc, char** argv) {
    using namespace rl::bench;
    // An optional argument picks the cases whose name contains it.
    const char* filter = argc > 1 ? argv[1] : nullptr;
    rl::core::log::setStderr(false);
    std::vector<ScaleCase> cases;
    addCoreCases(cases);
    addPhysicsCases(cases);

    const int sizes[] = {250, 1000, 4000};
    std::printf("%-48s %12s %12s %12s %8s %8s\n", "path", "N=250", "N=1000", "N=4000", "x(1k)", "x(4k)");
    for (const ScaleCase& c : cases) {
        if (filter && !std::strstr(c.name.c_str(), filter)) continue;
        // The best of several runs: at least 5, and more for short paths
        // until a quarter second has gone, so a busy machine blurs less.
        double best[3];
        for (int i = 0; i < 3; ++i) {
            best[i] = std::numeric_limits<double>::infinity();
            double start = nowSeconds();
            for (int rep = 0; rep < 5 || (rep < 200 && nowSeconds() - start < 0.25); ++rep)
                best[i] = std::min(best[i], c.run(sizes[i]));
        }
        std::printf("%-48s %10.3fms %10.3fms %10.3fms %8.2f %8.2f\n", c.name.c_str(), best[0] * 1e3, best[1] * 1e3,
                    best[2] * 1e3, best[1] / best[0], best[2] / best[1]);
    }
    if (!filter || std::strstr("mission play", filter)) printMissionPlay();
    return 0;
}
