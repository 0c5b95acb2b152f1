#pragma once

// A benchmark program's entry for programs whose fixtures outlive a single
// benchmark: the benchmarks run as benchmark_main runs them, then `teardown`
// ends the fixtures while the program's thread-local objects still exist
// (the main thread's go before any static object when main returns, and a
// fixture's destructor may still reach them through the code it calls).

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QThreadPool>

#include <functional>

#include "app/Support/BackgroundWork.h"

namespace BenchMain {

inline int run(int argc, char **argv, const std::function<void()> &teardown) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Work a page left on the pool (a database page's counts) still reads
    // its stores and the cipher's library: it ends before either goes, and
    // before the process's exit handlers take the library down under it.
    if (QCoreApplication::instance() != nullptr) ZurevEdaveMac::backgroundPool()->waitForDone();
    if (teardown) teardown();
    return 0;
}

}  // namespace BenchMain
