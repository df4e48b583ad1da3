/*
 * Checks the history page and the scale it puts beside its chart. A table of peaks and locales
 * pins down the labels and the top that HistoryAxisFor chooses. A fixture then builds a TTraffic
 * for interface 3, "eth0", which has a scripted address, and a HistoryPage set in the window's
 * font and size. Each test feeds seconds through History.AddSample and then drives the page
 * through ShowTraffic, Refresh, setSpan, button clicks or mouse moves. It reads back label texts,
 * axis labels and the chart's readout, or it renders the chart and looks for the rows its red and
 * blue curves reach. Most tests call show() first, because the last test shows that Refresh does
 * not update a page that is hidden.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "ScriptedSource.h"
#include "traffic/TrafficUnit.h"
#include "window/HistoryChart.h"
#include "window/HistoryPage.h"
#include "window/LocaleFormat.h"

using quenmara::HistorySpan;
using quenmara::TTraffic;
using quenmara::test::AddressRow;
using quenmara::test::InterfaceRow;
using quenmara::test::Ipv4;
using quenmara::test::ScriptedSource;

namespace {

// One KB on the scale is 1024 octets; for example, a peak of 1024 is labelled "1.0 KB" below.
constexpr std::uint64_t kKB = 1024;

// Turns the chart's label vector into a QStringList, so that EXPECT_EQ compares the whole list at
// once and prints both lists when it fails.
QStringList texts(const std::vector<QString>& labels) {
    return QStringList(labels.begin(), labels.end());
}

// ---- The scale ---------------------------------------------------------------------------

struct AxisCase {
    // Used as the test's name by the instantiation's name generator, so it must stay a valid gtest
    // identifier.
    const char* name;
    // The highest per-second amount the scale has to reach.
    std::uint64_t peakOctets;
    QLocale::Language language;
    // The expected top of the scale in octets; the test also checks that it is never below
    // peakOctets.
    double topOctets;
    // The expected labels, from "0" at the bottom up to the top value.
    QStringList labels;
};

class HistoryAxisTable : public ::testing::TestWithParam<AxisCase> {};

TEST_P(HistoryAxisTable, RoundStepsInOneUnitUpToThePeak) {
    const AxisCase& c = GetParam();
    // The language only changes the separators; for example, 1,000 KB in English becomes 1.000 KB
    // in German.
    const HistoryAxis axis = HistoryAxisFor(c.peakOctets, NumberFormatOf(QLocale(c.language)));
    EXPECT_EQ(texts(axis.labels), c.labels);
    EXPECT_DOUBLE_EQ(axis.topOctets, c.topOctets);
    EXPECT_GE(axis.topOctets, static_cast<double>(c.peakOctets));
}

const QLocale::Language kEnglish = QLocale::English;
const QLocale::Language kGerman = QLocale::German;

// Worked cases: a peak of 1025 is just past 1 KB, so the top becomes 1.5 KB in steps of 0.5. A
// peak of 24 KB rises to 25 KB in steps of 5, while 40 KB already sits on a tick and stays. A peak
// of 5 GiB + 1 needs the 64-bit peak and gives 6 GB in steps of 2.
INSTANTIATE_TEST_SUITE_P(
    HistoryAxis, HistoryAxisTable,
    ::testing::Values(
        // A quiet adapter still gets a scale of 1 KB, so a few octets stay near the floor.
        AxisCase{
            "Silent", 0, kEnglish, 1024, {"0", "0.2 KB", "0.4 KB", "0.6 KB", "0.8 KB", "1.0 KB"}},
        AxisCase{"FewOctets",
                 300,
                 kEnglish,
                 1024,
                 {"0", "0.2 KB", "0.4 KB", "0.6 KB", "0.8 KB", "1.0 KB"}},
        AxisCase{"JustAboveOneKB", 1025, kEnglish, 1.5 * 1024, {"0", "0.5 KB", "1.0 KB", "1.5 KB"}},
        AxisCase{"TwentyFourKB",
                 24 * kKB,
                 kEnglish,
                 25 * 1024,
                 {"0", "5 KB", "10 KB", "15 KB", "20 KB", "25 KB"}},
        AxisCase{"ExactlyOnATick",
                 40 * kKB,
                 kEnglish,
                 40 * 1024,
                 {"0", "10 KB", "20 KB", "30 KB", "40 KB"}},
        AxisCase{"GroupsThousands",
                 1000 * kKB,
                 kEnglish,
                 1000 * 1024,
                 {"0", "200 KB", "400 KB", "600 KB", "800 KB", "1,000 KB"}},
        // 1,010 KB would need a top of 1,500 KB; the next unit reads better.
        AxisCase{"MovesUpAUnit",
                 1010 * kKB,
                 kEnglish,
                 1024 * 1024,
                 {"0", "0.2 MB", "0.4 MB", "0.6 MB", "0.8 MB", "1.0 MB"}},
        AxisCase{"Above32Bits",
                 (5ull << 30) + 1,
                 kEnglish,
                 6.0 * (1ull << 30),
                 {"0", "2 GB", "4 GB", "6 GB"}},
        AxisCase{
            "Terabytes", 3ull << 40, kEnglish, 3.0 * (1ull << 40), {"0", "1 TB", "2 TB", "3 TB"}},
        AxisCase{"GermanSeparators",
                 1000 * kKB,
                 kGerman,
                 1000 * 1024,
                 {"0", "200 KB", "400 KB", "600 KB", "800 KB", "1.000 KB"}},
        AxisCase{"GermanDecimals", 1025, kGerman, 1.5 * 1024, {"0", "0,5 KB", "1,0 KB", "1,5 KB"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The page ----------------------------------------------------------------------------

// Pixels of the curves: the red and blue lines, not their pale fills nor the grey scale.
bool isRed(QRgb p) {
    // Pale fills have high green and blue, and grey has equal channels, so only a strong, nearly
    // pure red passes.
    return qRed(p) > 200 && qGreen(p) < 90 && qBlue(p) < 90;
}
bool isBlue(QRgb p) {
    // The same test for the blue curve, with a slightly lower floor for the blue channel.
    return qBlue(p) > 180 && qRed(p) < 90 && qGreen(p) < 90;
}

class HistoryPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The address row carries interface index 3, the same as InterfaceRow(3, ...), and it is
        // in the source before the snapshot below is built from it.
        source.addresses.push_back(AddressRow(Ipv4(192, 0, 2, 10), 3));
        quenmara::AddressSnapshot addresses(source);
        traffic = std::make_unique<TTraffic>(InterfaceRow(3, "eth0"), quenmara::TTrafficNotify{},
                                             addresses);
        page = std::make_unique<HistoryPage>();
        // The window's font and the size of its page area.
        QFont font(QStringLiteral("Arial"));
        // The page is laid out and measured in this font, so ellipsis and width checks depend on
        // it.
        font.setPixelSize(11);
        page->setFont(font);
        page->resize(471, 296);
    }

    void TearDown() override { page.reset(); }

    void show() {
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    }

    HistoryChart* chart() const { return page->chart(); }

    // Finds a label by its object name, so names such as "lblInNow" must match those set by
    // HistoryPage.
    QString text(const char* name) const {
        return page->findChild<QLabel*>(QString::fromLatin1(name))->text();
    }

    QPushButton* button(const char* name) const {
        return page->findChild<QPushButton*>(QString::fromLatin1(name));
    }

    // The chart as it paints at a device pixel ratio.
    QImage renderChart(qreal ratio = 1) const {
        // The image is sized in device pixels; for example, a 400×200 chart at 1.5 gives a 600×300
        // image. The image's own ratio lets render paint in logical coordinates. The white fill
        // keeps unpainted pixels from matching a curve colour.
        QImage image(chart()->size() * ratio, QImage::Format_ARGB32);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::white);
        chart()->render(&image);
        return image;
    }

    // The topmost device-pixel row inside the plot holding a pixel that matches, if any.
    static std::optional<int> topmostRow(const QImage& image, const QRectF& plot,
                                         const std::function<bool(QRgb)>& matches) {
        // The columns are inset by 2 device pixels from the plot's edges, so the frame and scale
        // are skipped. The scan starts 3 pixels above the plot, so a line drawn right at the top
        // edge is still found. Rows are scanned top down, so the first match is the highest.
        const qreal ratio = image.devicePixelRatio();
        const int left = std::max(0, static_cast<int>(std::ceil(plot.left() * ratio)) + 2);
        const int right =
            std::min(image.width() - 1, static_cast<int>(std::floor(plot.right() * ratio)) - 2);
        const int top = std::max(0, static_cast<int>(plot.top() * ratio) - 3);
        for (int y = top; y < image.height(); ++y) {
            for (int x = left; x <= right; ++x) {
                if (matches(image.pixel(x, y)))
                    return y;
            }
        }
        // No pixel matched; callers test the result as a boolean.
        return std::nullopt;
    }

    // Formats an amount in the process's default locale, the same way the page writes it unless a
    // test sets another display locale.
    QString bytes(std::uint64_t octets) const {
        return QString::fromStdString(quenmara::BytesToStr(octets, NumberFormatOf(QLocale())));
    }

    ScriptedSource source;
    std::unique_ptr<TTraffic> traffic;
    std::unique_ptr<HistoryPage> page;
};

TEST_F(HistoryPageTest, HeadsThePageWithTheAdapterAndItsFigures) {
    show();
    // The newest second is 2 KB in and 256 out; the peaks are 7 KB in and 1 KB out.
    traffic->History.AddSample(3 * kKB, 1 * kKB);
    traffic->History.AddSample(7 * kKB, 512);
    traffic->History.AddSample(2 * kKB, 256);
    page->ShowTraffic(traffic.get());

    EXPECT_EQ(text("lblAdapter"),
              QStringLiteral("eth0  ") + QString::fromStdString(traffic->IPAddress));
    EXPECT_EQ(text("lblInNow"), bytes(2 * kKB));
    EXPECT_EQ(text("lblInPeak"), bytes(7 * kKB));
    EXPECT_EQ(text("lblOutNow"), bytes(256));
    EXPECT_EQ(text("lblOutPeak"), bytes(1 * kKB));
    // An address that arrives later reaches the heading with the next poll's refresh.
    traffic->IPAddress = "192.  0.  2. 77";
    // Refresh reads IPAddress again, so the changed address reaches the heading.
    page->Refresh();
    EXPECT_EQ(text("lblAdapter"), QStringLiteral("eth0  192.  0.  2. 77"));
    // Assistive technology names each figure by what it is.
    for (const auto& [name, accessible] :
         {std::pair{"lblInNow", "下载当前流量/秒"}, std::pair{"lblInPeak", "下载峰值流量/秒"},
          std::pair{"lblOutNow", "上传当前流量/秒"}, std::pair{"lblOutPeak", "上传峰值流量/秒"}}) {
        // Each label's accessible name is fixed, and its description repeats the visible figure.
        const auto* label = page->findChild<QLabel*>(QString::fromLatin1(name));
        EXPECT_EQ(label->accessibleName(), QString::fromUtf8(accessible));
        // and reads the figure itself after the name.
        EXPECT_EQ(label->accessibleDescription(), label->text()) << name;
    }
}

TEST_F(HistoryPageTest, ShortensALongDescriptionButNotTheAddress) {
    show();
    // 120 wide characters are far more than the heading's width, so the description has to be cut
    // with an ellipsis. The address and the two spaces before it still stay whole, and the tooltip
    // keeps the full text.
    const std::string description(120, 'W');
    quenmara::AddressSnapshot addresses(source);
    const TTraffic wide(InterfaceRow(3, description), quenmara::TTrafficNotify{}, addresses);
    page->ShowTraffic(&wide);

    const QString address = QString::fromStdString(wide.IPAddress);
    auto* heading = page->findChild<QLabel*>(QStringLiteral("lblAdapter"));
    EXPECT_TRUE(heading->text().endsWith(QStringLiteral("…  ") + address))
        << heading->text().toStdString();
    EXPECT_LE(heading->fontMetrics().horizontalAdvance(heading->text()), heading->width());
    EXPECT_EQ(heading->toolTip(),
              QString::fromStdString(description) + QStringLiteral("  ") + address);
}

TEST_F(HistoryPageTest, SaysSoWhenNoAdapterIsSelected) {
    show();
    traffic->History.AddSample(30 * kKB, 10 * kKB);
    page->ShowTraffic(traffic.get());
    // Passing nullptr clears the heading's figures and the curves, and the page no longer holds
    // the traffic. The chart is then scanned over its whole rect.
    page->ShowTraffic(nullptr);

    EXPECT_EQ(text("lblAdapter"), QStringLiteral("未选择适配器"));
    EXPECT_EQ(text("lblInNow"), QString());
    EXPECT_EQ(text("lblOutPeak"), QString());
    EXPECT_EQ(page->traffic(), nullptr);
    const QImage image = renderChart();
    EXPECT_FALSE(topmostRow(image, chart()->rect(), isRed));
    EXPECT_FALSE(topmostRow(image, chart()->rect(), isBlue));
}

TEST_F(HistoryPageTest, WritesAmountsInTheDisplayLocale) {
    show();
    // 1536 octets is 1.5 KB. Changing the locale after ShowTraffic must rewrite figures that are
    // already shown, and the scale's labels too.
    traffic->History.AddSample(1000 * kKB, 1536);
    page->ShowTraffic(traffic.get());
    page->setDisplayLocale(QLocale(QLocale::German));

    EXPECT_EQ(text("lblInPeak"), QStringLiteral("1.000,00 KB"));
    EXPECT_EQ(text("lblOutNow"), QStringLiteral("1,50 KB"));
    EXPECT_EQ(chart()->axis().labels.back(), QStringLiteral("1.000 KB"));
}

// The curves are drawn where the scale says, at every screen scale the window supports.
class HistoryPageRender : public HistoryPageTest, public ::testing::WithParamInterface<double> {};

TEST_P(HistoryPageRender, DrawsEachPeakAtItsHeightOnTheScale) {
    show();
    // Received idles at 5 KB with one second of 24 KB; sent idles at 2 KB with one of 10 KB,
    // far from the received peak.
    for (int k = 0; k < 60; ++k) {
        // The received peak of 24 KB gives a scale up to 25 KB, as in the TwentyFourKB case above.
        traffic->History.AddSample(k == 40 ? 24 * kKB : 5 * kKB, k == 10 ? 10 * kKB : 2 * kKB);
    }
    page->ShowTraffic(traffic.get());

    EXPECT_EQ(texts(chart()->axis().labels),
              (QStringList{"0", "5 KB", "10 KB", "15 KB", "20 KB", "25 KB"}));
    const qreal ratio = GetParam();
    const QImage image = renderChart(ratio);
    const QRectF plot = chart()->plotRect();
    // The device-pixel row of a value on the 0–25 KB scale; for example, 24 KB lies 24/25 of the
    // plot's height above its bottom.
    auto rowOf = [&](double kilobytes) {
        return (plot.bottom() - plot.height() * kilobytes / 25) * ratio;
    };
    const auto redTop = topmostRow(image, plot, isRed);
    const auto blueTop = topmostRow(image, plot, isBlue);
    ASSERT_TRUE(redTop);
    ASSERT_TRUE(blueTop);
    // The line is 1.5 px wide and smoothed, so its top edge lies within a pixel or two of
    // the value's row.
    EXPECT_NEAR(*redTop, rowOf(24), 2 * ratio);
    EXPECT_NEAR(*blueTop, rowOf(10), 2 * ratio);
}

INSTANTIATE_TEST_SUITE_P(Scales, HistoryPageRender, ::testing::Values(1.0, 1.5, 2.0),
                         [](const auto& info) {
                             // Test names cannot hold a dot, so 1.5 is written as x15.
                             return "x" + std::to_string(static_cast<int>(info.param * 10));
                         });

TEST_F(HistoryPageTest, SpanButtonsSwitchBetweenTheMinuteAndTheHour) {
    show();
    // A busy minute at 40 KB a second, then a quiet one at 3 KB.
    for (int k = 0; k < 120; ++k)
        traffic->History.AddSample(k < 60 ? 40 * kKB : 3 * kKB, 1 * kKB);
    // Sixty busy seconds at 40 KB come before sixty quiet ones at 3 KB. The minute span shows only
    // the quiet ones, so its peak and scale stop at 3 KB, while the hour span includes the busy
    // minute.
    page->ShowTraffic(traffic.get());
    EXPECT_EQ(page->span(), HistorySpan::LastMinute);
    EXPECT_TRUE(button("BTNSpanMinute")->isChecked());
    EXPECT_EQ(text("lblInPeak"), bytes(3 * kKB));
    EXPECT_EQ(texts(chart()->axis().labels), (QStringList{"0", "1 KB", "2 KB", "3 KB"}));

    QTest::mouseClick(button("BTNSpanHour"), Qt::LeftButton);
    EXPECT_EQ(page->span(), HistorySpan::LastHour);
    EXPECT_TRUE(button("BTNSpanHour")->isChecked());
    EXPECT_FALSE(button("BTNSpanMinute")->isChecked());
    EXPECT_EQ(text("lblInPeak"), bytes(40 * kKB));
    EXPECT_EQ(text("lblInNow"), bytes(3 * kKB)); // now is the newest second in either span
    EXPECT_EQ(texts(chart()->axis().labels),
              (QStringList{"0", "10 KB", "20 KB", "30 KB", "40 KB"}));
    // The busy minute's average reaches the top of the scale.
    const QRectF plot = chart()->plotRect();
    const auto redTop = topmostRow(renderChart(), plot, isRed);
    ASSERT_TRUE(redTop);
    // The tolerance is 2 pixels because the chart is rendered at ratio 1.
    EXPECT_NEAR(*redTop, plot.top(), 2);

    QTest::mouseClick(button("BTNSpanMinute"), Qt::LeftButton);
    EXPECT_EQ(page->span(), HistorySpan::LastMinute);
    EXPECT_EQ(text("lblInPeak"), bytes(3 * kKB));
}

TEST_F(HistoryPageTest, ReadsOutThePointUnderTheMouse) {
    show();
    // Sample k has k KB in and k×100 octets out, so each slot's figures show which sample it
    // holds.
    for (std::uint64_t k = 1; k <= 60; ++k)
        traffic->History.AddSample(k * kKB, k * 100);
    page->ShowTraffic(traffic.get());
    const QRectF plot = chart()->plotRect();
    // Sixty slots spread over the plot's width in 59 gaps; slot 59, at the right edge, is the
    // newest second.
    auto slotPoint = [&](int slot) {
        return QPointF(plot.left() + plot.width() * slot / 59, plot.center().y()).toPoint();
    };

    // Slot 49 holds the sample ten seconds before the newest: the 50th.
    QTest::mouseMove(chart(), slotPoint(49));
    // Sample 50 sends 50×100 = 5000 octets.
    const QString expected = QStringLiteral("10 秒前\n下载 ") + bytes(50 * kKB) +
                             QStringLiteral("/秒\n上传 ") + bytes(5000) + QStringLiteral("/秒");
    EXPECT_EQ(chart()->readout(), expected);
    EXPECT_EQ(chart()->accessibleDescription(), expected);

    // The next poll moves the curve under a still mouse: the readout follows the position.
    traffic->History.AddSample(61 * kKB, 6100);
    page->Refresh();
    // After one more sample, the same position holds sample 51.
    EXPECT_TRUE(chart()->readout().contains(bytes(51 * kKB))) << chart()->readout().toStdString();

    QTest::mouseMove(chart(), slotPoint(59));
    EXPECT_TRUE(chart()->readout().startsWith(QStringLiteral("现在\n下载 ") + bytes(61 * kKB)));

    // Left of the plot there is nothing to read out.
    QTest::mouseMove(chart(), QPoint(1, static_cast<int>(plot.center().y())));
    // The readout is empty when the mouse is outside the plot.
    EXPECT_EQ(chart()->readout(), QString());
}

TEST_F(HistoryPageTest, ReadsOutAMinutesAverageAndPeakInTheHour) {
    show();
    // Alternating 2 KB and 4 KB seconds average 3 KB with a peak of 4 KB. The steady 512 octets
    // out gives an average and a peak that are equal.
    for (std::uint64_t k = 0; k < 60; ++k)
        traffic->History.AddSample(k % 2 == 0 ? 2 * kKB : 4 * kKB, 512);
    page->ShowTraffic(traffic.get());
    page->setSpan(HistorySpan::LastHour);
    const QRectF plot = chart()->plotRect();

    // In the hour span the rightmost slot is the current minute, which holds all sixty samples.
    QTest::mouseMove(chart(), QPointF(plot.right() - 1, plot.center().y()).toPoint());
    EXPECT_EQ(chart()->readout(),
              QStringLiteral("本分钟\n下载 平均 ") + bytes(3 * kKB) + QStringLiteral("/秒, 峰值 ") +
                  bytes(4 * kKB) + QStringLiteral("/秒\n上传 平均 ") + bytes(512) +
                  QStringLiteral("/秒, 峰值 ") + bytes(512) + QStringLiteral("/秒"));
    // Slots older than the history are empty.
    QTest::mouseMove(chart(), QPointF(plot.left() + 1, plot.center().y()).toPoint());
    // Only one minute of history exists, so the leftmost minute slot has no data.
    EXPECT_EQ(chart()->readout(), QString());
}

// Polls refresh the page every second; while another page is in front that work waits.
TEST_F(HistoryPageTest, CatchesUpOnlyWhenShown) {
    // The page has not been shown yet, so ShowTraffic and Refresh leave its labels empty. Showing
    // it brings them up to date at once, with 9 KB as both the newest value and the peak.
    traffic->History.AddSample(1 * kKB, 0);
    page->ShowTraffic(traffic.get());
    traffic->History.AddSample(9 * kKB, 0);
    page->Refresh();
    EXPECT_EQ(text("lblInNow"), QString());

    show();
    EXPECT_EQ(text("lblInNow"), bytes(9 * kKB));
    EXPECT_EQ(text("lblInPeak"), bytes(9 * kKB));

    page->hide();
    traffic->History.AddSample(20 * kKB, 0);
    page->Refresh();
    // While the page is hidden, Refresh keeps the old figure until the page is shown again.
    EXPECT_EQ(text("lblInNow"), bytes(9 * kKB));
    page->show();
    EXPECT_EQ(text("lblInNow"), bytes(20 * kKB));
}

} // namespace
