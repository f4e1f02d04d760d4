/*
 * Runs the benchmarks linked into this program under a temporary home folder.
 */
#include "BenchSupport.h"

int main (int argc, char** argv)
{
    return kaldra::bench::runBenchmarksInTemporaryHome (argc, argv);
}
