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

// value with a fixed number of decimals.
std::string Fixed(double value, int decimals);

} // namespace quenmara::bench
