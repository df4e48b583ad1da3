#pragma once

// The interface and address tables of a Linux host, read over route netlink.

#include <linux/netlink.h>

#include <functional>

#include "IPHLPAPI.h"
#include "LinkSpeedReader.h"
#include "NetlinkSocket.h"

namespace quenmara {

// Reads each table with one netlink dump. Its sockets open on the first read, in the network
// namespace of the calling thread, and stay open for the next reads; after a failed read they
// are opened afresh so that nothing left over from it is mistaken for a reply.
class LinuxNetlinkSource : public InterfaceSource {
public:
    bool ReadInterfaceTable(TMIBIfArray& table) override;
    bool ReadAddressTable(TMibIPAddrArray& table) override;

private:
    // Returns 0 or a negative errno.
    int ensureOpen();
    // Sends the dump request that starts with request (nlmsg_len bytes of it) and hands its
    // replies to onMessage, repeating it from the start under a fresh sequence number while
    // the kernel flags it as interrupted, a bounded number of times. reset() is called before
    // every attempt to drop what an earlier attempt collected. Returns true when one attempt
    // ran whole and consistent.
    bool dumpConsistently(nlmsghdr& request, const DumpMessageHandler& onMessage,
                          const std::function<void()>& reset);

    NetlinkSocket m_socket;
    LinkSpeedReader m_speeds;
};

} // namespace quenmara
