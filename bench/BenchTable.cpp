/*
 * Collects median timings from Google Benchmark while still printing its console report, separates
 * a benchmark program's own --rows= option from the arguments Google Benchmark sees, and writes
 * six-cell table rows. A program first calls SplitArguments, then initializeBenchmark before
 * running. It passes a MedianCollector to the run and afterwards builds rows from its medians for
 * PrintRows.
 */
#include "BenchTable.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string_view>

namespace quenmara::bench {

// Colour codes only when standard output is a terminal, so piped output stays plain.
MedianCollector::MedianCollector(double divisor)
    : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular), m_divisor(divisor) {}

void MedianCollector::ReportRuns(const std::vector<Run>& runs) {
    for (const Run& run : runs) {
        // Keys are function names, so a later run of the same name overwrites an earlier one.
        if (run.error_occurred)
            failed[run.run_name.function_name] = run.error_message;
        else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
            medians[run.run_name.function_name] = run.GetAdjustedRealTime() / m_divisor;
    }
    // Forwarding keeps the usual console report alongside the collected figures.
    ConsoleReporter::ReportRuns(runs);
}

void PrintRows(const std::vector<TableRow>& rows, const std::string& rowsFile) {
    std::ostream* out = &std::cout;
    std::ofstream file;
    // A named file gets rows appended with no header, so several programs can add to one table.
    // The header goes only to standard output.
    if (!rowsFile.empty()) {
        file.open(rowsFile, std::ios::app);
        out = &file;
    } else {
        std::cout << "\n| Target | Case | Measured | Ratio | Limit | Met |\n"
                  << "|---|---|---|---|---|---|\n";
    }
    for (const TableRow& row : rows) {
        *out << '|';
        // A row {"a", "b"} prints as "| a | b |".
        for (const std::string& cell : row)
            *out << ' ' << cell << " |";
        *out << '\n';
    }
}

BenchArguments SplitArguments(int argc, char** argv, const std::vector<std::string>& defaults) {
    BenchArguments split;
    split.benchmarkArgs.push_back(argv[0]);
    // Defaults come before the command line's own arguments, after the program name that
    // Initialize expects first.
    split.benchmarkArgs.insert(split.benchmarkArgs.end(), defaults.begin(), defaults.end());
    constexpr std::string_view kRows = "--rows=";
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // A repeated --rows= keeps the last one. An empty value leaves rowsFile empty, which sends
        // the rows to standard output.
        if (arg.starts_with(kRows))
            split.rowsFile = std::string(arg.substr(kRows.size()));
        else
            split.benchmarkArgs.emplace_back(arg);
    }
    return split;
}

void BenchArguments::initializeBenchmark() {
    std::vector<char*> pointers;
    // The pointers point into benchmarkArgs' strings, so benchmarkArgs must not change while
    // Initialize runs.
    for (std::string& arg : benchmarkArgs)
        pointers.push_back(arg.data());
    int count = static_cast<int>(pointers.size());
    benchmark::Initialize(&count, pointers.data());
}

std::string Fixed(double value, int decimals) {
    char text[32];
    // For example, Fixed(3.14159, 2) gives "3.14".
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

} // namespace quenmara::bench
