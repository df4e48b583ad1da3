// Draws the curves page of the real window after an hour of scripted traffic, for the README:
//   history_picture OUT.png
// The hour goes by in real polls through the window, without waiting a second for each.

#include <cmath>
#include <cstdio>

#include <QApplication>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include "ScriptedSource.h"
#include "traffic/AdapterList.h"
#include "window/MainFormUnit.h"

using quenmara::test::AddressRow;
using quenmara::test::InterfaceRow;
using quenmara::test::Ipv4;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.png\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    quenmara::test::ScriptedSource source;
    source.interfaces = {InterfaceRow(2, "eth0 (uplink)", 0, 0, 1'000'000'000)};
    source.addresses = {AddressRow(Ipv4(192, 0, 2, 10), 2)};
    quenmara::AdapterList adapters;
    TMainForm form(source, adapters);
    form.findChild<QTimer*>(QStringLiteral("Timer"))->stop();
    form.show();

    // A working hour: a daily rhythm of downloads, a backup that sends for ten minutes, and
    // bursts now and then.
    for (int second = 0; second <= 3660; ++second) {
        const double minute = second / 60.0;
        double in = 400'000 + 300'000 * std::sin(minute / 6.0) + (second % 17) * 9'000;
        if (second % 420 < 20)
            in += 2'500'000;
        double out = 60'000 + (second % 11) * 2'000;
        if (minute > 35 && minute < 45)
            out += 1'200'000;
        source.row(2).dwInOctets += static_cast<std::uint64_t>(in);
        source.row(2).dwOutOctets += static_cast<std::uint64_t>(out);
        form.TimerTimer();
        form.findChild<QTimer*>(QStringLiteral("Timer"))->stop();
    }

    auto* pages = form.findChild<QTabWidget*>(QStringLiteral("pc"));
    pages->setCurrentWidget(form.findChild<QWidget*>(QStringLiteral("tsHistory")));
    form.findChild<QPushButton*>(QStringLiteral("BTNSpanHour"))->click();
    QApplication::processEvents();
    if (!form.grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
