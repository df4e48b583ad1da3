// The cost of one whole poll of the window (the table read, the records' updates, the new
// tabs and the display refresh, then the layout and painting they cause) as the number of
// adapters grows, on the offscreen platform with a scripted interface source.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QAction>
#include <QCoreApplication>
#include <QLocale>
#include <QTimer>

#include "BenchTable.h"
#include "ScriptedSource.h"
#include "window/Application.h"
#include "window/MainFormUnit.h"
#include "window/TabSet.h"

using quenmara::test::AddressRow;
using quenmara::test::InterfaceRow;
using quenmara::test::Ipv4;
using quenmara::test::ScriptedSource;

namespace {

// Interfaces 1..count, each with one address and a description of the length a virtual
// adapter usually has.
void scriptInterfaces(ScriptedSource& source, int count) {
    for (int i = 1; i <= count; ++i) {
        const auto index = static_cast<std::uint32_t>(i);
        source.interfaces.push_back(
            InterfaceRow(index, "veth" + std::to_string(index) + " virtual Ethernet", 1000, 500));
        source.addresses.push_back(
            AddressRow(Ipv4(10, (index >> 16) & 0xff, (index >> 8) & 0xff, index & 0xff), index));
    }
}

// Every adapter moves some traffic, so the figures shown change from poll to poll.
void addTraffic(ScriptedSource& source) {
    for (auto& row : source.interfaces) {
        row.dwInOctets += 1500;
        row.dwOutOctets += 700;
    }
}

// A shown window whose own timer is stopped: the benchmark drives the polls.
std::unique_ptr<TMainForm> shownForm(ScriptedSource& source, quenmara::AdapterList& adapters) {
    auto form = std::make_unique<TMainForm>(source, adapters);
    form->findChild<QTimer*>(QStringLiteral("Timer"))->stop();
    form->show();
    QCoreApplication::processEvents();
    return form;
}

TabSet* tabsOf(const TMainForm& form) {
    return form.findChild<TabSet*>(QStringLiteral("TrafficTabs"));
}

// The posted layout requests and repaints that a poll leaves behind are part of its cost.
void pollAndSettle(TMainForm& form) {
    form.TimerTimer();
    form.findChild<QTimer*>(QStringLiteral("Timer"))->stop();
    QCoreApplication::processEvents();
}

void setPerAdapter(benchmark::State& state, int adapters) {
    state.counters["adapters"] = adapters;
    // Seconds per adapter per poll, shown in the time unit of the run.
    state.counters["per_adapter"] = benchmark::Counter(
        adapters, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A poll of adapters that are all known already: the state of a monitor running all day.
void BM_SteadyPoll(benchmark::State& state) {
    const int adapters = static_cast<int>(state.range(0));
    ScriptedSource source;
    scriptInterfaces(source, adapters);
    quenmara::AdapterList list;
    const auto form = shownForm(source, list);
    pollAndSettle(*form); // creates the records and tabs
    for (auto _ : state) {
        addTraffic(source);
        pollAndSettle(*form);
    }
    if (tabsOf(*form)->itemCount() != adapters)
        state.SkipWithError("the window does not list every adapter");
    setPerAdapter(state, adapters);
}

// The first poll after start-up: every adapter is new and gets its record and its tab.
void BM_FirstPoll(benchmark::State& state) {
    const int adapters = static_cast<int>(state.range(0));
    ScriptedSource source;
    scriptInterfaces(source, adapters);
    for (auto _ : state) {
        state.PauseTiming();
        quenmara::AdapterList list;
        auto form = shownForm(source, list);
        const int readsBefore = source.addressReads;
        state.ResumeTiming();

        pollAndSettle(*form);

        state.PauseTiming();
        if (tabsOf(*form)->itemCount() != adapters)
            state.SkipWithError("the window does not list every adapter");
        if (source.addressReads - readsBefore != 1)
            state.SkipWithError("the address table was not read exactly once");
        form.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    setPerAdapter(state, adapters);
}

// A container host after a day: a thousand vanished adapters beside a few live ones, all
// removed with one command. Times the command, from the shortcut to the strip shown again.
void BM_RemoveAllDisconnected(benchmark::State& state) {
    const int adapters = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        ScriptedSource source;
        scriptInterfaces(source, adapters + 10);
        quenmara::AdapterList list;
        auto form = shownForm(source, list);
        pollAndSettle(*form);
        source.interfaces.resize(10);
        pollAndSettle(*form);
        auto* removeAll = form->findChild<QAction*>(QStringLiteral("RemoveAllDisconnectedAction"));
        state.ResumeTiming();

        removeAll->trigger();
        QCoreApplication::processEvents();

        state.PauseTiming();
        if (tabsOf(*form)->itemCount() != 10)
            state.SkipWithError("the vanished adapters were not all removed");
        form.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

constexpr int kAdapterCounts[] = {10, 100, 1000, 4000};
constexpr int kBaseAdapters = 100; // per-adapter cost is compared with this size's
constexpr int kFirstPollAdapters = 1000;
constexpr double kSteadyRatio = 1.3;  // per adapter at the largest size, against the base
constexpr double kFirstPollRatio = 3; // first poll against a steady poll, same size

std::string name(const char* poll, int adapters) {
    return std::string(poll) + "/" + std::to_string(adapters);
}

using quenmara::bench::Fixed;
using quenmara::bench::MedianCollector;
using quenmara::bench::PrintRows;
using Row = quenmara::bench::TableRow;

std::vector<Row> tableOf(MedianCollector& collector) {
    auto median = [&collector](const std::string& n) {
        const auto found = collector.medians.find(n);
        return found == collector.medians.end() ? -1.0 : found->second;
    };
    std::vector<Row> rows;
    const double base = median(name("steady", kBaseAdapters)) / kBaseAdapters;
    for (const int adapters : kAdapterCounts) {
        const double us = median(name("steady", adapters));
        Row row{"2 poll scale",
                std::to_string(adapters) + " adapters: steady poll",
                "failed",
                "-",
                "-",
                "-"};
        if (us >= 0) {
            const double perAdapter = us / adapters;
            row[2] = Fixed(us, 1) + " us (" + Fixed(perAdapter * 1000, 1) + " ns/adapter)";
            if (base > 0)
                row[3] = Fixed(perAdapter / base, 2) + "x per adapter at " +
                         std::to_string(kBaseAdapters);
            if (adapters == kAdapterCounts[std::size(kAdapterCounts) - 1] && base > 0) {
                row[4] = "<= " + Fixed(kSteadyRatio, 1) + "x";
                row[5] = perAdapter <= kSteadyRatio * base ? "yes" : "no";
            }
        }
        rows.push_back(row);
    }
    for (const int adapters : kAdapterCounts) {
        const double us = median(name("first", adapters));
        const double steady = median(name("steady", adapters));
        Row row{"3 first poll",
                std::to_string(adapters) + " new adapters: first poll",
                "failed",
                "-",
                "-",
                "-"};
        if (us >= 0) {
            row[2] = Fixed(us / 1000, 2) + " ms (" + Fixed(us / adapters, 1) + " us/adapter)";
            if (steady > 0)
                row[3] = Fixed(us / steady, 1) + "x steady poll";
            if (adapters == kFirstPollAdapters && steady > 0) {
                row[4] = "<= " + Fixed(kFirstPollRatio, 0) + "x";
                row[5] = us <= kFirstPollRatio * steady ? "yes" : "no";
            }
        } else if (collector.failed.count(name("first", adapters))) {
            row[2] = "failed: " + collector.failed[name("first", adapters)];
        }
        rows.push_back(row);
    }
    return rows;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    TApplication app(argc, argv);

    // Repetitions interleaved at random, so that a busy moment on the machine spreads over
    // every size instead of landing on one; each figure is a median.
    auto arguments = quenmara::bench::SplitArguments(
        argc, argv, {"--benchmark_repetitions=5", "--benchmark_enable_random_interleaving=true"});
    const std::string& rowsFile = arguments.rowsFile;
    arguments.initializeBenchmark();

    for (const int adapters : kAdapterCounts) {
        benchmark::RegisterBenchmark(name("steady", adapters).c_str(), BM_SteadyPoll)
            ->Arg(adapters)
            ->Unit(benchmark::kMicrosecond)
            ->MinTime(0.2)
            ->UseRealTime();
        // Each iteration builds a window untimed; a fixed count keeps the run short.
        benchmark::RegisterBenchmark(name("first", adapters).c_str(), BM_FirstPoll)
            ->Arg(adapters)
            ->Unit(benchmark::kMicrosecond)
            ->Iterations(std::max(2, 4000 / adapters))
            ->UseRealTime();
    }
    benchmark::RegisterBenchmark("remove-all/1000", BM_RemoveAllDisconnected)
        ->Arg(1000)
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(3)
        ->UseRealTime();
    MedianCollector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();
    std::vector<Row> rows = tableOf(collector);
    const auto removeAll = collector.medians.find("remove-all/1000");
    rows.push_back({"curves", "remove all disconnected: 1,000 vanished beside 10 live adapters",
                    removeAll == collector.medians.end()
                        ? std::string("failed")
                        : Fixed(removeAll->second / 1000, 2) + " ms",
                    "-", "-", "-"});
    PrintRows(rows, rowsFile);
    return 0;
}
