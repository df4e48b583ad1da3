/*
 * Tests the window's text helpers: placeholder stamping of the version, locale-dependent time,
 * date and number texts, the link label's opening and visited colour, and the application object's
 * handling of exceptions thrown from event handlers. Each test builds its locale explicitly, so
 * results do not rest on the process's default locale. Link opening goes through a replaceable
 * opener, recorded in Opened and reset to null at the end of the test.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include <QCoreApplication>
#include <QTimer>

#include "window/Application.h"
#include "window/LocaleFormat.h"
#include "window/UPub_Version.h"
#include "window/UrlLabel.h"

namespace {

TEST(StampVersion, ReplacesEveryPlaceholderRegardlessOfCase) {
    // $V$ is replaced in either case and at every place it occurs. A "$V" without the closing $ is
    // left unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"(Ver $V$)", "(Ver 2.9)"},
        {"no placeholder", "no placeholder"},
        {"$V$ and $v$", "2.9 and 2.9"},
        {"$V", "$V"},
    };
    for (const auto& [from, to] : cases)
        EXPECT_EQ(StampVersion(QString::fromLatin1(from), QStringLiteral("2.9")),
                  QString::fromLatin1(to))
            << from;
}

struct TimeCase {
    const char* locale;
    QTime time;
    const char* expected;
};

class LongTimeTest : public ::testing::TestWithParam<TimeCase> {};

TEST_P(LongTimeTest, FollowsTheLocalesClockAndSeparator) {
    const TimeCase& c = GetParam();
    // The locale is built from its name, such as "de_DE", and passed explicitly instead of relying
    // on the process default.
    EXPECT_EQ(LongTimeText(c.time, QLocale(QString::fromLatin1(c.locale))),
              QString::fromUtf8(c.expected));
}

// en_US uses a 12-hour clock, so hour 0 shows as 12 AM and hour 12 as 12 PM. de_DE pads the hour
// to two digits and ja_JP does not. ko_KR puts its day-half marker before the time.
INSTANTIATE_TEST_SUITE_P(Locales, LongTimeTest,
                         ::testing::Values(TimeCase{"en_US", QTime(15, 4, 5), "3:04:05 PM"},
                                           TimeCase{"en_US", QTime(0, 30, 0), "12:30:00 AM"},
                                           TimeCase{"en_US", QTime(12, 0, 9), "12:00:09 PM"},
                                           TimeCase{"de_DE", QTime(7, 4, 5), "07:04:05"},
                                           TimeCase{"zh_CN", QTime(15, 4, 5), "15:04:05"},
                                           TimeCase{"ja_JP", QTime(7, 4, 5), "7:04:05"},
                                           TimeCase{"ko_KR", QTime(15, 4, 5), "오후 3:04:05"}));

TEST(DateTimeText, LeavesMidnightOutAndAddsTheTimeOtherwise) {
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    // 400 milliseconds past midnight still counts as midnight, so only the date is shown. One
    // second past midnight adds the time.
    EXPECT_EQ(DateTimeText(QDateTime(QDate(2026, 3, 7), QTime(0, 0, 0, 400)), us),
              QStringLiteral("3/7/26"));
    EXPECT_EQ(DateTimeText(QDateTime(QDate(2026, 3, 7), QTime(0, 0, 1)), us),
              QStringLiteral("3/7/26 12:00:01 AM"));
}

TEST(NumberFormatOf, TakesTheLocalesSeparators) {
    QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(NumberFormatOf(german).ThousandSeparator, ".");
    EXPECT_EQ(NumberFormatOf(german).DecimalSeparator, ",");
    // With OmitGroupSeparator set, the thousand separator becomes empty. French groups digits with
    // the narrow no-break space U+202F.
    german.setNumberOptions(QLocale::OmitGroupSeparator);
    EXPECT_EQ(NumberFormatOf(german).ThousandSeparator, "");
    EXPECT_EQ(NumberFormatOf(QLocale(QLocale::French, QLocale::France)).ThousandSeparator,
              "\u202f");
}

// Observes link requests instead of handing them to a desktop.
struct Opened {
    static inline QList<QUrl> urls;
    // Static members let the plain function open be handed to setOpener while the test reads the
    // recorded urls and switches accept.
    static inline bool accept = true;
    static bool open(const QUrl& url) {
        urls.append(url);
        return accept;
    }
};

TEST(UrlLabel, OpensItsTargetAndTurnsVisitedOnlyWhenThatSucceeded) {
    UrlLabel::setOpener(&Opened::open);
    UrlLabel mail(QStringLiteral("mail"));
    mail.setText(QStringLiteral("quenmara@example.org"));
    mail.setTarget(QStringLiteral("mailto:quenmara@example.org"));
    const QColor unvisited = mail.palette().color(QPalette::WindowText);

    Opened::accept = false;
    // A failed open records the URL but leaves the label unvisited and keeps its colour. Only a
    // successful open turns the text to the visited colour (130, 95, 70).
    EXPECT_FALSE(mail.open());
    EXPECT_FALSE(mail.visited());
    EXPECT_EQ(mail.palette().color(QPalette::WindowText), unvisited);

    Opened::accept = true;
    EXPECT_TRUE(mail.open());
    EXPECT_TRUE(mail.visited());
    EXPECT_EQ(mail.palette().color(QPalette::WindowText), QColor(130, 95, 70));
    EXPECT_EQ(Opened::urls.last(), QUrl(QStringLiteral("mailto:quenmara@example.org")));

    UrlLabel home(QStringLiteral("home"));
    home.setText(QStringLiteral("https://quenmara.example.org/"));
    // Without a target, the label opens its caption as the URL.
    EXPECT_TRUE(home.open()) << "a blank target opens the caption";
    EXPECT_EQ(Opened::urls.last(), QUrl(QStringLiteral("https://quenmara.example.org/")));

    UrlLabel blank(QStringLiteral("blank"));
    const auto before = Opened::urls.size();
    // With neither a target nor a caption, open fails without calling the opener, so the list of
    // URLs does not grow.
    EXPECT_FALSE(blank.open());
    EXPECT_EQ(Opened::urls.size(), before);
    UrlLabel::setOpener(nullptr);
}

TEST(TApplication, ReportsAnEscapedExceptionAndCarriesOn) {
    QStringList reported;
    TApplication::setErrorReporter([&reported](const QString& m) { reported.append(m); });
    bool ranAfter = false;
    // Two zero-delay timers are queued in order. The first throws, and the reporter must receive
    // its message while the second still runs. The reporter is reset to null afterwards.
    QTimer::singleShot(0, [] { throw std::runtime_error("table read exploded"); });
    QTimer::singleShot(0, [&ranAfter] { ranAfter = true; });
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    TApplication::setErrorReporter(nullptr);
    EXPECT_EQ(reported, QStringList{QStringLiteral("table read exploded")});
    EXPECT_TRUE(ranAfter);
}

} // namespace
