#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "net/linux/LinuxNetlinkSource.h"

namespace quenmara {
namespace {

// Makes every new descriptor fail with EMFILE while it lives, so a source cannot open its
// sockets; the earlier limit comes back when it goes.
class NoFreeDescriptors {
public:
    NoFreeDescriptors() {
        getrlimit(RLIMIT_NOFILE, &m_saved);
        const int lowestFree = dup(0);
        close(lowestFree);
        rlimit tight = m_saved;
        tight.rlim_cur = static_cast<rlim_t>(lowestFree);
        m_applied = lowestFree >= 0 && setrlimit(RLIMIT_NOFILE, &tight) == 0;
    }
    ~NoFreeDescriptors() { setrlimit(RLIMIT_NOFILE, &m_saved); }
    bool applied() const { return m_applied; }

private:
    rlimit m_saved{};
    bool m_applied = false;
};

TEST(LinuxNetlinkSource, FailedReadsLeaveTablesAsTheyWere) {
    TMIBIfArray interfaces(2);
    interfaces[1].dwIndex = 42;
    TMibIPAddrArray addresses(1);
    addresses[0].dwAddr = 0x0100007f;

    LinuxNetlinkSource source;
    {
        NoFreeDescriptors limit;
        ASSERT_TRUE(limit.applied());
        EXPECT_FALSE(source.ReadInterfaceTable(interfaces));
        EXPECT_FALSE(source.ReadAddressTable(addresses));
    }
    ASSERT_EQ(interfaces.size(), 2u);
    EXPECT_EQ(interfaces[1].dwIndex, 42u);
    ASSERT_EQ(addresses.size(), 1u);
    EXPECT_EQ(addresses[0].dwAddr, 0x0100007fu);

    // The same source recovers once descriptors are free again: every namespace has a
    // loopback interface, and reading needs no privilege.
    ASSERT_TRUE(source.ReadInterfaceTable(interfaces));
    bool sawLoopback = false;
    for (const MIB_IFROW& row : interfaces)
        sawLoopback = sawLoopback || std::string_view(row.bDescr.data()) == "lo";
    EXPECT_TRUE(sawLoopback);
}

} // namespace
} // namespace quenmara
