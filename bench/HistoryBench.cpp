// What the traffic history adds to a poll, and what its page costs to draw: one sample into
// every adapter's history at 100 and 4,000 adapters, the page's refresh while another page is
// in front, and painting a full chart of each span on the offscreen platform.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QImage>
#include <QLocale>
#include <QMouseEvent>

#include "BenchTable.h"
#include "ScriptedSource.h"
#include "traffic/TrafficHistory.h"
#include "traffic/TrafficUnit.h"
#include "window/Application.h"
#include "window/HistoryChart.h"
#include "window/HistoryPage.h"

using quenmara::HistorySpan;
using quenmara::TrafficHistory;

namespace {

// Each count gets its own add/N benchmark in main and its own row in tableOf.
constexpr int kAdapterCounts[] = {100, 4000};

// One poll's samples into every adapter's history. Histories sit apart in memory as the
// records do, so the large count runs out of cache as a real poll would.
void BM_AddSamples(benchmark::State& state) {
    // The adapter count comes from the Arg given at registration.
    const auto adapters = static_cast<std::size_t>(state.range(0));
    std::vector<std::unique_ptr<TrafficHistory>> histories;
    for (std::size_t i = 0; i < adapters; ++i)
        histories.push_back(std::make_unique<TrafficHistory>());
    std::uint64_t amount = 0;
    for (auto _ : state) {
        // The counter changes every iteration, so no sample repeats the last one; the second value
        // is half the first.
        ++amount;
        for (auto& history : histories)
            history->AddSample(amount, amount / 2);
        // Makes the stores count as observable, so the sampling loop cannot be dropped.
        benchmark::ClobberMemory();
    }
}

// A record with a full hour of varied traffic.
std::unique_ptr<quenmara::TTraffic> busyRecord(quenmara::test::ScriptedSource& source) {
    quenmara::AddressSnapshot addresses(source);
    auto traffic = std::make_unique<quenmara::TTraffic>(quenmara::test::InterfaceRow(1, "eth0"),
                                                        quenmara::TTrafficNotify{}, addresses);
    // Precedence makes it (k * 7919) % 30'000. For k = 1 that gives 47,919 and 9,729, so values
    // stay within [40,000, 70,000) and [9,000, 13,000).
    for (std::uint64_t k = 0; k < 3600; ++k)
        traffic->History.AddSample(40'000 + k * 7919 % 30'000, 9'000 + k * 104'729 % 4'000);
    return traffic;
}

void BM_HiddenRefresh(benchmark::State& state) {
    quenmara::test::ScriptedSource source;
    const auto traffic = busyRecord(source);
    // The page is never shown here, so Refresh runs as it would behind another page.
    HistoryPage page;
    page.ShowTraffic(traffic.get());
    for (auto _ : state)
        page.Refresh();
}

// Paints the chart of a span at the page's size, with the readout showing.
void BM_PaintChart(benchmark::State& state) {
    quenmara::test::ScriptedSource source;
    const auto traffic = busyRecord(source);
    HistoryPage page;
    // A fixed font and pixel size keep text layout, and so paint cost, independent of the
    // machine's default font.
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(11);
    page.setFont(font);
    page.resize(471, 296);
    page.show();
    page.ShowTraffic(traffic.get());
    // Arg 0 is the minute span and arg 1 the hour, as registered in main.
    page.setSpan(state.range(0) == 0 ? HistorySpan::LastMinute : HistorySpan::LastHour);
    HistoryChart* chart = page.chart();
    // A mouse move to the plot's centre makes the chart draw its readout in every timed paint.
    const QPointF middle = chart->plotRect().center();
    QMouseEvent move(QEvent::MouseMove, middle, chart->mapToGlobal(middle), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(chart, &move);
    // Allocated once. Filling it white each iteration gives every render the same blank start, and
    // the fill is timed along with it.
    QImage image(chart->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::white);
        chart->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}

using quenmara::bench::Fixed;
using quenmara::bench::MedianCollector;
using Row = quenmara::bench::TableRow;

std::vector<Row> tableOf(MedianCollector& collector) {
    // A benchmark with no median, such as a failed one, yields -1, which measured turns into
    // "failed".
    auto median = [&collector](const std::string& n) {
        const auto found = collector.medians.find(n);
        return found == collector.medians.end() ? -1.0 : found->second;
    };
    auto measured = [](double value, const std::string& text) {
        return value < 0 ? std::string("failed") : text;
    };
    std::vector<Row> rows;
    for (const int adapters : kAdapterCounts) {
        // Medians are in microseconds. For example, 12.5 us at 100 adapters gives 12.5 * 1000 /
        // 100 = 125.0 ns/adapter.
        const double us = median("add/" + std::to_string(adapters));
        rows.push_back(
            {"history", std::to_string(adapters) + " adapters: one sample each",
             measured(us, Fixed(us, 2) + " us (" + Fixed(us * 1000 / adapters, 1) + " ns/adapter)"),
             "-", "-", "-"});
    }
    // The median is in microseconds and the row shows nanoseconds, so 0.0421 us prints as 42.1 ns.
    const double hidden = median("refresh/hidden");
    rows.push_back({"history", "page refresh while another page is in front",
                    measured(hidden, Fixed(hidden * 1000, 1) + " ns"), "-", "-", "-"});
    for (const auto& [span, caption] : {std::pair{"minute", "1 分钟"}, {"hour", "60 分钟"}}) {
        const double us = median(std::string("paint/") + span);
        rows.push_back({"history", std::string("chart paint, ") + caption + ", 60 points",
                        measured(us, Fixed(us, 0) + " us"), "-", "-", "-"});
    }
    // sizeof counts only the object's own bytes. At 1,024 B it would print 1,024 * 4000 /
    // 1,048,576 = 3.9 MiB.
    rows.push_back({"history", "memory per adapter",
                    std::to_string(sizeof(TrafficHistory)) + " B (" +
                        Fixed(sizeof(TrafficHistory) * 4000.0 / (1 << 20), 1) +
                        " MiB at 4,000 adapters)",
                    "-", "-", "-"});
    return rows;
}

} // namespace

int main(int argc, char** argv) {
    // Chooses the offscreen platform unless the caller set one, before the application object is
    // built, which is when Qt reads this variable.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A fixed default locale keeps locale-formatted text the same on every machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Built before any benchmark creates a page.
    TApplication app(argc, argv);

    // Five repetitions give each benchmark the median aggregate that MedianCollector keeps.
    // Interleaving mixes repetitions of different benchmarks in time.
    auto arguments = quenmara::bench::SplitArguments(
        argc, argv, {"--benchmark_repetitions=5", "--benchmark_enable_random_interleaving=true"});
    const std::string rowsFile = arguments.rowsFile;
    arguments.initializeBenchmark();

    for (const int adapters : kAdapterCounts) {
        // The name must match the key tableOf looks up. Real time is what the collector reads.
        benchmark::RegisterBenchmark(("add/" + std::to_string(adapters)).c_str(), BM_AddSamples)
            ->Arg(adapters)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
    }
    benchmark::RegisterBenchmark("refresh/hidden", BM_HiddenRefresh)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("paint/minute", BM_PaintChart)
        ->Arg(0)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("paint/hour", BM_PaintChart)
        ->Arg(1)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();

    // A divisor of 1 keeps medians in the microseconds set by Unit.
    MedianCollector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();
    // Built only after every run has finished, so all medians and failures are in the collector.
    quenmara::bench::PrintRows(tableOf(collector), rowsFile);
    return 0;
}
