// Linked into a copy of the program (its own main, window, interface source and resources) so
// that a script can see what the running window shows where no other reader of its fields
// exists: under Wine, Qt's widgets are not native controls and the accessibility clients that
// could read them are missing. Does nothing unless the program is started with
//   --probe-report=FILE   rewritten twice a second with the tabs and the shown fields
//   --probe-select=TEXT   select the tab captioned TEXT once it appears (optional)
//   --probe-stop=FILE     close the window, as Exit does, once FILE exists (optional)
//
// The report is UTF-8, one tab-separated line per item:
//   tab <index> <caption> <current: 1 or 0>
//   field <objectName> <text>
// and "end" last, so a reader can tell a whole report from a torn one.

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QObject>
#include <QSaveFile>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include "window/TabSet.h"

namespace {

constexpr int kReportIntervalMs = 500;

// The window's fields whose texts the report carries, by object name.
constexpr const char* kFields[] = {
    "ledAdapterDescription", "ledMACAddress", "ledSpeed",     "StatusText",  "ledStartedAt",
    "ledActiveFor",          "ledOctInSec",   "ledPeakINSec", "ledAvgINSec", "ledTotalIN",
    "ledOctOUTSec",          "ledPeakOUTSec", "ledAvgOUTSec", "ledTotalOUT",
};

QString argumentValue(const QStringList& arguments, const QString& name) {
    const QString prefix = QStringLiteral("--") + name + QLatin1Char('=');
    for (const QString& argument : arguments) {
        if (argument.startsWith(prefix))
            return argument.mid(prefix.size());
    }
    return {};
}

QWidget* mainForm() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("MainForm"))
            return widget;
    }
    return nullptr;
}

class ProgramProbe : public QObject {
public:
    ProgramProbe(QString reportPath, QString selectCaption, QString stopPath)
        : QObject(QCoreApplication::instance()), m_reportPath(std::move(reportPath)),
          m_selectCaption(std::move(selectCaption)), m_stopPath(std::move(stopPath)) {
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] { tick(); });
        timer->start(kReportIntervalMs);
    }

private:
    void tick() {
        QWidget* form = mainForm();
        if (form == nullptr)
            return;
        auto* tabs = form->findChild<TabSet*>(QStringLiteral("TrafficTabs"));
        if (tabs != nullptr && !m_selectCaption.isEmpty()) {
            for (int i = 0; i < tabs->count(); ++i) {
                if (tabs->tabText(i) == m_selectCaption && tabs->currentIndex() != i)
                    tabs->setTabIndex(i);
            }
        }
        writeReport(*form, tabs);
        if (!m_stopPath.isEmpty() && QFile::exists(m_stopPath))
            form->close();
    }

    void writeReport(const QWidget& form, const TabSet* tabs) const {
        QString text;
        if (tabs != nullptr) {
            for (int i = 0; i < tabs->count(); ++i) {
                text += QStringLiteral("tab\t%1\t%2\t%3\n")
                            .arg(i)
                            .arg(tabs->tabText(i))
                            .arg(tabs->currentIndex() == i ? 1 : 0);
            }
        }
        for (const char* name : kFields) {
            const QObject* field = form.findChild<QObject*>(QString::fromLatin1(name));
            const QString value =
                field != nullptr ? field->property("text").toString() : QStringLiteral("<missing>");
            text += QStringLiteral("field\t%1\t%2\n").arg(QString::fromLatin1(name), value);
        }
        text += QStringLiteral("end\n");
        // Replaced whole, so the reader never sees half a report.
        QSaveFile file(m_reportPath);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(text.toUtf8());
            file.commit();
        }
    }

    QString m_reportPath;
    QString m_selectCaption;
    QString m_stopPath;
};

void startProbe() {
    const QStringList arguments = QCoreApplication::arguments();
    const QString report = argumentValue(arguments, QStringLiteral("probe-report"));
    if (report.isEmpty())
        return;
    new ProgramProbe(report, argumentValue(arguments, QStringLiteral("probe-select")),
                     argumentValue(arguments, QStringLiteral("probe-stop")));
}

} // namespace

// Runs as the application object is made, before main creates the window.
Q_COREAPP_STARTUP_FUNCTION(startProbe)
