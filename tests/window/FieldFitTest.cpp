#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>

#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QLocale>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QtMath>

#include "ScriptedSource.h"
#include "net/IPHelper.h"
#include "traffic/AdapterList.h"
#include "traffic/TrafficUnit.h"
#include "window/LabeledEdit.h"
#include "window/LocaleFormat.h"
#include "window/MainFormUnit.h"

using quenmara::test::InterfaceRow;
using quenmara::test::ScriptedSource;

namespace {

// QLineEdit draws its text 2 pixels inside its contents rect on each side and scrolls
// once the text and the 1 pixel it keeps after it no longer fit between them.
constexpr int kLineEditMarginPx = 2;
constexpr int kLineEditTrailPx = 1;

// What a field shows, and so which texts are the widest it must hold.
enum class Figure { Octets, Speed, HardwareAddress, StartedAt, Duration };

struct FieldCase {
    const char* name;
    Figure figure;
};

void PrintTo(const FieldCase& field, std::ostream* out) {
    *out << field.name;
}

const FieldCase kFields[] = {
    {"ledOctInSec", Figure::Octets},     {"ledPeakINSec", Figure::Octets},
    {"ledAvgINSec", Figure::Octets},     {"ledTotalIN", Figure::Octets},
    {"ledOctOUTSec", Figure::Octets},    {"ledPeakOUTSec", Figure::Octets},
    {"ledAvgOUTSec", Figure::Octets},    {"ledTotalOUT", Figure::Octets},
    {"ledSpeed", Figure::Speed},         {"ledMACAddress", Figure::HardwareAddress},
    {"ledStartedAt", Figure::StartedAt}, {"ledActiveFor", Figure::Duration},
};

const char* const kLocales[] = {"C", "en_US", "de_DE", "zh_CN"};

QString fromStd(const std::string& text) {
    return QString::fromStdString(text);
}

// The texts among which the widest of a figure is, in locale.
QStringList candidates(Figure figure, const QLocale& locale) {
    const quenmara::TNumberFormat number = NumberFormatOf(locale);
    QStringList texts;
    switch (figure) {
    case Figure::Octets:
        // The last amount before each next unit ("1,024.00 KB" for 1,048,575), up to a
        // total just short of a pebibyte.
        for (int shift = 10; shift <= 50; shift += 10)
            texts << fromStd(quenmara::BytesToStr((std::uint64_t{1} << shift) - 1, number));
        break;
    case Figure::Speed:
        // Up to "1,000.00 Mbps" for 999,999,999 and the fastest links made, some hundred Gbps.
        for (std::uint64_t bits : {std::uint64_t{999}, std::uint64_t{999'999},
                                   std::uint64_t{999'999'999}, std::uint64_t{999'990'000'000}})
            texts << fromStd(quenmara::BitsPerSecToStr(bits, number));
        break;
    case Figure::HardwareAddress:
        // Six bytes that repeat one hexadecimal digit: the widest digit gives the widest text.
        for (std::uint8_t digit = 0; digit < 16; ++digit) {
            std::array<std::uint8_t, quenmara::kMaxPhysAddrBytes> bytes{};
            bytes.fill(static_cast<std::uint8_t>(digit * 0x11));
            texts << fromStd(quenmara::FormatMacAddress(bytes, 6));
        }
        break;
    case Figure::StartedAt:
        // Every month (its name where the short date spells it) with a two-digit day, in the
        // morning and the evening of a 12-hour clock.
        for (int month = 1; month <= 12; ++month) {
            for (const QTime& time : {QTime(11, 59, 59), QTime(23, 59, 59)})
                texts << DateTimeText(QDateTime(QDate(2026, month, 28), time), locale);
        }
        break;
    case Figure::Duration: {
        // The longest a duration can be: 2^32 - 1 seconds, "1193046:28:15".
        ScriptedSource source;
        quenmara::AddressSnapshot addresses(source);
        quenmara::TTraffic traffic(InterfaceRow(1, "A"), {}, addresses);
        traffic.ActiveFor = std::numeric_limits<std::uint32_t>::max();
        texts << fromStd(quenmara::GetActiveForText(traffic));
        break;
    }
    }
    return texts;
}

// The width a field's text may take before the field scrolls: its contents rect as the style
// gives it, less the line edit's own margins and the pixel it keeps after the text.
int roomForText(const QLineEdit& field) {
    QStyleOptionFrame option;
    option.initFrom(&field);
    option.lineWidth =
        field.hasFrame() ? field.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option) : 0;
    const QRect contents =
        field.style()->subElementRect(QStyle::SE_LineEditContents, &option, &field);
    return contents.width() - 2 * kLineEditMarginPx - kLineEditTrailPx;
}

class FieldFitTest : public ::testing::TestWithParam<std::tuple<FieldCase, const char*>> {
protected:
    void SetUp() override {
        form = std::make_unique<TMainForm>(source, adapters);
        form->show();
    }

    ScriptedSource source;
    quenmara::AdapterList adapters;
    std::unique_ptr<TMainForm> form;
};

TEST_P(FieldFitTest, HoldsItsWidestTextWhole) {
    const auto& [field, localeName] = GetParam();
    auto* edit = form->findChild<LabeledEdit*>(QString::fromLatin1(field.name));
    ASSERT_NE(edit, nullptr) << field.name;
    const QLocale locale(QString::fromLatin1(localeName));

    const QFontMetricsF metrics(edit->font());
    QString widest;
    qreal widestAdvance = 0;
    for (const QString& text : candidates(field.figure, locale)) {
        const qreal advance = metrics.horizontalAdvance(text);
        if (advance > widestAdvance) {
            widest = text;
            widestAdvance = advance;
        }
    }
    ASSERT_FALSE(widest.isEmpty());
    const int room = roomForText(*edit);
    EXPECT_LE(qCeil(widestAdvance), room)
        << '"' << widest.toStdString() << "\" is " << widestAdvance << " px in "
        << QFontInfo(edit->font()).family().toStdString() << "; the field holds " << room;

    // The field as painted at this scale: a text that fits is drawn from its start wherever
    // the cursor is, while one that does not scrolls to show its end.
    edit->setText(widest);
    edit->end(false);
    const QImage cursorAtEnd = edit->grab().toImage();
    edit->home(false);
    const QImage cursorAtStart = edit->grab().toImage();
    EXPECT_TRUE(cursorAtEnd == cursorAtStart)
        << '"' << widest.toStdString() << "\" scrolls in " << field.name << " at "
        << edit->devicePixelRatio() << "x";
}

INSTANTIATE_TEST_SUITE_P(Locales, FieldFitTest,
                         ::testing::Combine(::testing::ValuesIn(kFields),
                                            ::testing::ValuesIn(kLocales)),
                         [](const ::testing::TestParamInfo<FieldFitTest::ParamType>& info) {
                             return std::string(std::get<0>(info.param).name) + '_' +
                                    std::get<1>(info.param);
                         });

// Every field gets a face the platform has and that the layout was measured with, whatever
// the font matcher would pick in the process's locale.
TEST(FieldFonts, AreTheFacesAskedForNotAFallback) {
    ScriptedSource source;
    quenmara::AdapterList adapters;
    TMainForm form(source, adapters);
    const auto fields = form.findChildren<LabeledEdit*>();
    ASSERT_EQ(fields.size(), 13);
    for (const LabeledEdit* field : fields) {
        const QString family = QFontInfo(field->font()).family();
        EXPECT_TRUE(field->font().families().contains(family))
            << field->objectName().toStdString() << " is drawn in " << family.toStdString();
    }
}

// A text wider than its field starts at its first character, also when the same text is set
// again, as every poll does with a figure that did not change.
TEST(LabeledEdit, ShowsTheBeginningOfATextTooWideForIt) {
    QWidget parent;
    auto* edit = new LabeledEdit(QStringLiteral("narrow"), QRect(0, 20, 40, 19), &parent);
    parent.show();
    const QString wide = QStringLiteral("1,003.91 KB");
    edit->setText(wide);
    const QImage start = edit->grab().toImage();
    edit->setText(wide);
    EXPECT_EQ(edit->cursorPosition(), 0);
    EXPECT_TRUE(edit->grab().toImage() == start) << "painted from its first character";
    edit->end(false);
    ASSERT_FALSE(edit->grab().toImage() == start) << "the text must be too wide for the field";

    // Someone reading the end of the text keeps reading it while the figure stays the same;
    // a new figure starts at its beginning.
    edit->setText(wide);
    EXPECT_EQ(edit->cursorPosition(), wide.size());
    edit->setText(QStringLiteral("1,003.92 KB"));
    EXPECT_EQ(edit->cursorPosition(), 0);

    edit->end(false);
    static_cast<QLineEdit*>(edit)->setText(QStringLiteral("9,999.99 KB"));
    EXPECT_EQ(edit->cursorPosition(), 0) << "a new text set through QLineEdit";
}

} // namespace
