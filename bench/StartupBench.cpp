// How long the program takes to start: from the process's start to its window being shown,
// and to the first poll's tabs being painted. Runs the program's own start-up (the same
// steps as its main()) in fresh child processes, several times, against the real adapters,
// and prints the median, least and greatest of each.
//
//   quenmara_startup_bench [runs]       (needs a display, e.g. under Xvfb)

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <QIcon>
#include <QTimer>
#include <QWindow>

#include "window/Application.h"
#include "net/IPHelper.h"
#include "net/SystemSource.h"
#include "window/MainFormUnit.h"
#include "window/TabSet.h"

namespace {

constexpr int kDefaultRuns = 10;
constexpr int kGiveUpMs = 20'000;

std::int64_t monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

double msSince(std::int64_t startNs) {
    return static_cast<double>(monotonicNs() - startNs) / 1e6;
}

// Notes the first exposure of the window and the first painting of the strip once it
// holds tabs, then ends the program.
class StartWatch : public QObject {
public:
    StartWatch(TMainForm& form, std::int64_t startNs) : m_form(form), m_startNs(startNs) {}

    TabSet* tabs() const { return m_form.findChild<TabSet*>(QStringLiteral("TrafficTabs")); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && m_shownMs < 0 && m_form.windowHandle() &&
            watched == m_form.windowHandle() && m_form.windowHandle()->isExposed()) {
            m_shownMs = msSince(m_startNs);
        } else if (event->type() == QEvent::Paint && watched == tabs() && tabs()->count() > 0 &&
                   m_tabsMs < 0) {
            m_tabsMs = msSince(m_startNs);
            // Let the painting finish before leaving.
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        }
        return false;
    }

    double m_shownMs = -1;
    double m_tabsMs = -1;

private:
    TMainForm& m_form;
    std::int64_t m_startNs;
};

// The child: the program's start-up, watched. Prints "shown tabs" in milliseconds.
int runChild(int argc, char** argv, std::int64_t startNs) {
    TApplication app(argc, argv);
    app.setWindowIcon(QIcon(QStringLiteral(":/quenmara.svg")));
    app.setDesktopFileName(QStringLiteral("org.example.Quenmara"));
    const auto source = quenmara::CreateSystemSource();
    quenmara::AdapterList adapters;
    TMainForm MainForm(*source, adapters);
    StartWatch watch(MainForm, startNs);
    app.installEventFilter(&watch);
    MainForm.show();
    QTimer::singleShot(kGiveUpMs, &app, [] { QCoreApplication::exit(1); });
    const int result = app.exec();
    if (result != 0 || watch.m_shownMs < 0 || watch.m_tabsMs < 0)
        return 1;
    std::printf("%.1f %.1f\n", watch.m_shownMs, watch.m_tabsMs);
    return 0;
}

// Starts one child and reads its two figures.
bool runOnce(const char* self, double& shownMs, double& tabsMs) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return false;
    const std::int64_t startNs = monotonicNs();
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        const std::string start = std::to_string(startNs);
        execl(self, self, "--child", start.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeFds[1]);
    char text[128] = {};
    std::size_t used = 0;
    ssize_t got = 0;
    while (used < sizeof text - 1 &&
           (got = read(pipeFds[0], text + used, sizeof text - 1 - used)) > 0)
        used += static_cast<std::size_t>(got);
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
           std::sscanf(text, "%lf %lf", &shownMs, &tabsMs) == 2;
}

struct Spread {
    double median, least, greatest;
};

Spread spreadOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--child")
        return runChild(argc, argv, std::strtoll(argv[2], nullptr, 10));

    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultRuns;
    std::vector<double> shown;
    std::vector<double> tabs;
    for (int i = 0; i < runs; ++i) {
        double shownMs = 0;
        double tabsMs = 0;
        if (!runOnce("/proc/self/exe", shownMs, tabsMs)) {
            std::fprintf(stderr, "run %d failed (is there a display?)\n", i + 1);
            return 1;
        }
        shown.push_back(shownMs);
        tabs.push_back(tabsMs);
    }
    std::vector<double> between;
    for (std::size_t i = 0; i < shown.size(); ++i)
        between.push_back(tabs[i] - shown[i]);
    const std::string title = "start-up, ms (" + std::to_string(runs) + " runs)";
    std::printf("%-44s %10s %10s %10s\n", title.c_str(), "median", "least", "greatest");
    auto row = [](const char* what, const std::vector<double>& values) {
        const Spread s = spreadOf(values);
        std::printf("%-44s %10.1f %10.1f %10.1f\n", what, s.median, s.least, s.greatest);
    };
    row("process start to window shown", shown);
    row("process start to first poll's tabs painted", tabs);
    // The first poll comes one poll interval after the window is made: this is that wait,
    // less the showing, plus the poll and its painting.
    row("window shown to first poll's tabs painted", between);
    return 0;
}
