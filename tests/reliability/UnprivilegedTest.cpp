// The monitor needs no privileges: a child process sets up a network namespace of its own,
// drops to the user nobody for good, reads both tables through the real source and reports
// what it read through a pipe.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "net/IPHelper.h"
#include "net/SystemSource.h"
#include "LinkControl.h"

namespace {

// What the child saw, one fact per line: "uid N", "capabilities HEX", "interfaces OK COUNT",
// "interface INDEX DESCRIPTION", "addresses OK COUNT", "address INDEX TEXT", or "error TEXT".
std::string ReadAsNobody(uid_t uid, gid_t gid) {
    std::ostringstream out;
    quenmara::test::LinkControl control;
    if (const int error = quenmara::test::BringUpLoopback(); error < 0)
        out << "error lo up: " << std::strerror(-error) << '\n';
    if (control.createVethPair("un0", "un1") != 0)
        out << "error creating un0\n";
    const int index = quenmara::test::IndexOf("un0");
    if (control.setAddress(index, htonl(0x0A580001), 24) != 0 || control.setUp(index) != 0)
        out << "error setting up un0\n";

    // Groups first: once the user is not root, it may not change them any more.
    if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
        out << "error dropping privileges: " << std::strerror(errno) << '\n';
    if (setuid(0) == 0)
        out << "error root could be taken back\n";
    out << "uid " << geteuid() << '\n';
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("CapEff:", 0) == 0)
            out << "capabilities " << line.substr(line.find_first_not_of(" \t", 7)) << '\n';
    }

    const auto source = quenmara::CreateSystemSource();
    quenmara::TMIBIfArray interfaces;
    const bool interfacesRead = source->ReadInterfaceTable(interfaces);
    out << "interfaces " << interfacesRead << ' ' << interfaces.size() << '\n';
    for (const auto& row : interfaces) {
        out << "interface " << row.dwIndex << ' '
            << std::string(row.bDescr.data(), row.dwDescrLen ? row.dwDescrLen - 1 : 0) << '\n';
    }
    quenmara::TMibIPAddrArray addresses;
    const bool addressesRead = source->ReadAddressTable(addresses);
    out << "addresses " << addressesRead << ' ' << addresses.size() << '\n';
    for (const auto& row : addresses)
        out << "address " << row.dwIndex << ' ' << quenmara::FormatIPv4Address(row.dwAddr) << '\n';
    return out.str();
}

TEST(Unprivileged, RealSourceReadsBothTablesAsNobody) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to make a namespace and drop to nobody";
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr) << "no user nobody";
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;

    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(channel[0]);
        std::string report = unshare(CLONE_NEWNET) == 0
                                 ? ReadAsNobody(uid, gid)
                                 : std::string("error unshare: ") + std::strerror(errno) + '\n';
        for (std::size_t sent = 0; sent < report.size();) {
            const ssize_t n = write(channel[1], report.data() + sent, report.size() - sent);
            if (n <= 0)
                _exit(2);
            sent += static_cast<std::size_t>(n);
        }
        _exit(0);
    }
    close(channel[1]);
    std::string report;
    char buffer[4096];
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<std::size_t>(n));
    close(channel[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << report;

    std::map<std::string, std::vector<std::string>> facts;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        const auto space = line.find(' ');
        facts[line.substr(0, space)].push_back(line.substr(space + 1));
    }
    EXPECT_TRUE(facts["error"].empty()) << report;
    ASSERT_EQ(facts["uid"], std::vector<std::string>{std::to_string(uid)}) << report;
    EXPECT_EQ(facts["capabilities"], std::vector<std::string>{"0000000000000000"}) << report;

    // A namespace of loopback and one veth pair: three rows, each with its name.
    EXPECT_EQ(facts["interfaces"], std::vector<std::string>{"1 3"}) << report;
    std::map<std::string, std::string> indexOf;
    for (const std::string& row : facts["interface"])
        indexOf[row.substr(row.find(' ') + 1)] = row.substr(0, row.find(' '));
    ASSERT_TRUE(indexOf.contains("lo") && indexOf.contains("un0") && indexOf.contains("un1"))
        << report;
    // Sorted by address: 10.88.0.1 before 127.0.0.1.
    EXPECT_EQ(facts["addresses"], std::vector<std::string>{"1 2"}) << report;
    EXPECT_EQ(facts["address"], (std::vector<std::string>{indexOf["un0"] + " " + " 10. 88.  0.  1",
                                                          indexOf["lo"] + " " + "127.  0.  0.  1"}))
        << report;
}

} // namespace
