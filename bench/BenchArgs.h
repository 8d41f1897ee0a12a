// The benchmarks' command line with repetitions in random turn, so that runs on a shared machine compare.
#pragma once

#include <benchmark/benchmark.h>

#include <vector>

namespace bench {

// Google Benchmark's command line with repetitions taken in random turn
// first, so that flags given on the command line win: on a machine whose
// speed changes by the minute only runs taken in turn compare.
inline void initializeInterleaved(int argc, char **argv, std::vector<char *> &args)
{
    static char repetitions[] = "--benchmark_repetitions=9";
    static char interleaving[] = "--benchmark_enable_random_interleaving=true";
    static char minTime[] = "--benchmark_min_time=0.2";
    args = {argv[0], repetitions, interleaving, minTime};
    args.insert(args.end(), argv + 1, argv + argc);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    args.resize(static_cast<std::size_t>(count));
}

} // namespace bench
