// The scale run: times engine paths at N = 250, 1,000 and 4,000 and prints
// each time with its growth per 4x N, so a path that stops being linear shows
// up as a factor well above 4.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace rl::bench {

// One path to time. `run(n)` sets up a world of size n, times only the path
// itself and returns those seconds; the run repeats it and keeps the best.
struct ScaleCase {
    std::string name;
    std::function<double(int n)> run;
};

// Each group of cases lives beside the code it measures.
void addCoreCases(std::vector<ScaleCase>& out);
void addPhysicsCases(std::vector<ScaleCase>& out);

// Plays a headless firefight for a minute of game time and prints its real-time factor.
void printMissionPlay();

// Seconds on a steady clock, for the cases' own timing.
double nowSeconds();

} // namespace rl::bench
