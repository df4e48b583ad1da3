#pragma once

// The table every benchmark program adds its figures to:
//   | Target | Case | Measured | Ratio | Limit | Met |

#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace quenmara::bench {

// Prints the runs as usual and keeps the median real time of every benchmark's repetitions
// by name (in the run's time unit divided by divisor), and the error of every failed one.
class MedianCollector : public benchmark::ConsoleReporter {
public:
    explicit MedianCollector(double divisor = 1.0);

    void ReportRuns(const std::vector<Run>& runs) override;

    std::map<std::string, double> medians;
    std::map<std::string, std::string> failed;

private:
    double m_divisor;
};

// The six cells of one row.
using TableRow = std::vector<std::string>;

// Appends rows to the bench runner's file when one is named, else prints them as a table.
void PrintRows(const std::vector<TableRow>& rows, const std::string& rowsFile);

// The command line split for a benchmark program: --rows=FILE names the bench runner's table
// file; every other argument goes to Google Benchmark after the program's defaults.
struct BenchArguments {
    std::string rowsFile;
    std::vector<std::string> benchmarkArgs; // argv[0], the defaults, then the command line's

    // Hands the benchmark arguments to Google Benchmark.
    void initializeBenchmark();
};
BenchArguments SplitArguments(int argc, char** argv, const std::vector<std::string>& defaults);

// value with a fixed number of decimals.
std::string Fixed(double value, int decimals);

} // namespace quenmara::bench
