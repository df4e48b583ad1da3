#pragma once

// What the reliability tests do to the kernel's interfaces, over a route netlink socket of
// their own: create veth pairs, bring links up, rename them, set aliases, move them to
// another network namespace and delete them. Each call waits for the kernel's answer.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quenmara::test {

class LinkControl {
public:
    // Opens the socket in the network namespace of the calling thread.
    LinkControl();
    ~LinkControl();
    LinkControl(const LinkControl&) = delete;
    LinkControl& operator=(const LinkControl&) = delete;

    bool isOpen() const { return m_fd >= 0; }

    // Each returns 0 or the kernel's negative errno.

    // A veth pair, both ends down. An index of 0 lets the kernel choose; another asks for
    // that index, which fails with -EBUSY while an interface holds it.
    int createVethPair(std::string_view name, std::string_view peerName, int index = 0,
                       int peerIndex = 0);
    int setUp(int index, bool up = true);
    // The kernel refuses to rename a link that is up.
    int rename(int index, std::string_view name);
    int setAlias(int index, std::string_view alias);
    int setAddress(int index, std::uint32_t addressInNetworkOrder, int prefixLength);
    // Moves the link into the network namespace that namespaceFd refers to.
    int moveToNamespace(int index, int namespaceFd);
    // Deleting one end of a veth pair deletes both.
    int remove(int index);

private:
    // Sends one request and waits for its acknowledgement.
    int request(void* message, std::uint32_t length);

    int m_fd = -1;
    std::uint32_t m_sequence = 0;
};

// Sends Ethernet frames of one size out of one interface, broadcast, with the local experimental
// EtherType that nobody listens for: the interface counts them as sent, a veth peer as received,
// and nothing answers them.
class FrameSender {
public:
    FrameSender(int index, std::size_t frameBytes);
    ~FrameSender();
    FrameSender(const FrameSender&) = delete;
    FrameSender& operator=(const FrameSender&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // Sends one frame. Returns the octets sent, or a negative errno (-ENOBUFS when the queue
    // is full for a moment).
    long send();

private:
    int m_fd = -1;
    int m_index;
    std::vector<unsigned char> m_frame;
};

// The index of the named interface in the caller's namespace, or 0.
int IndexOf(const std::string& name);

// Brings up loopback in the caller's namespace. Returns 0 or a negative errno.
int BringUpLoopback();

} // namespace quenmara::test
