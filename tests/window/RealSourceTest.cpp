// The real window on the real interface source, in a network namespace of the test's own,
// where the loopback interface is the only one.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include <QLabel>

#include "net/IPHelper.h"
#include "net/SystemSource.h"
#include "window/LabeledEdit.h"
#include "window/MainFormUnit.h"
#include "window/TabSet.h"
#include "QtTestRunner.h"

namespace {

std::string g_skipReason;

// Moves this process into a fresh network namespace and brings its loopback up.
std::string enterOwnNamespace() {
    if (geteuid() != 0)
        return "needs root to create a network namespace";
    if (unshare(CLONE_NEWNET) != 0)
        return std::string("unshare(CLONE_NEWNET) failed: ") + std::strerror(errno);
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::string("socket: ") + std::strerror(errno);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    request.ifr_flags = IFF_UP;
    const int result = ioctl(fd, SIOCSIFFLAGS, &request);
    close(fd);
    if (result != 0)
        return std::string("bringing lo up failed: ") + std::strerror(errno);
    return {};
}

// Sends count datagrams of size bytes to ourselves over loopback.
void sendToSelf(int count, std::size_t size) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9); // discard: nobody listens, the kernel drops it after counting
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string payload(size, 'q');
    for (int i = 0; i < count; ++i)
        sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    close(fd);
}

TEST(RealSource, ShowsTheLoopbackAdapterOfItsNamespace) {
    if (!g_skipReason.empty())
        GTEST_SKIP() << g_skipReason;
    const auto source = quenmara::CreateSystemSource();
    quenmara::AdapterList adapters;
    TMainForm form(*source, adapters);
    form.TimerTimer();

    auto* tabs = form.findChild<TabSet*>(QStringLiteral("TrafficTabs"));
    ASSERT_EQ(tabs->count(), 1) << "a fresh namespace holds loopback only";
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("127.  0.  0.  1"));
    EXPECT_EQ(form.findChild<QLineEdit*>(QStringLiteral("ledAdapterDescription"))->text(), QStringLiteral("lo"));
    EXPECT_EQ(form.findChild<QLineEdit*>(QStringLiteral("ledMACAddress"))->text(), QStringLiteral("00-00-00-00-00-00"));
    EXPECT_EQ(form.findChild<QLabel*>(QStringLiteral("StatusText"))->text(), QStringLiteral("连接, 运行"));

    sendToSelf(10, 1000);
    form.TimerTimer();
    ASSERT_NE(form.SelectedTraffic(), nullptr);
    EXPECT_GE(form.SelectedTraffic()->TotalIn, 10'000u);
    EXPECT_GE(form.SelectedTraffic()->TotalOut, 10'000u);
    std::printf("loopback counted %llu octets in, %llu out\n",
                static_cast<unsigned long long>(form.SelectedTraffic()->TotalIn),
                static_cast<unsigned long long>(form.SelectedTraffic()->TotalOut));
}

} // namespace

int main(int argc, char** argv) {
    // Before Qt starts any thread, so that the whole process lives in the new namespace.
    g_skipReason = enterOwnNamespace();
    return RunQtTests(argc, argv);
}
