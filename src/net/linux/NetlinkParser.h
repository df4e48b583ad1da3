#pragma once

// Reading route netlink replies from bytes: the framing of a dump's datagrams, and the link
// and address messages in them. Nothing here touches a socket, so recorded or hand-made dumps
// can be replayed.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "net/IPHLPAPI.h"

namespace quenmara {

// What the walk over one dump's datagrams has found so far.
struct DumpState {
    std::uint32_t portId = 0;   // our socket's port: replies to other ports are dropped
    std::uint32_t sequence = 0; // our request's sequence: replies to other requests are dropped
    bool done = false;          // the dump has ended, well (error 0) or not
    bool interrupted = false;   // a reply was flagged: the table changed during the dump
    int error = 0;              // negative errno the dump ended with, 0 when none
};

// Receives the type and payload (the bytes after the message header, bounded by the
// message's own length) of one reply message that belongs to the dump.
using DumpMessageHandler = std::function<void(std::uint16_t type, std::span<const std::byte>)>;

// Walks the messages of one received datagram, updating state, and hands every data message
// of our dump to onMessage. Messages for another port or sequence are dropped. NLMSG_DONE
// ends the dump with the error it carries, if any; NLMSG_ERROR ends it with its error, or
// -EBADMSG when it is too short to hold one. A message that overruns the datagram (or a
// header cut short) ends the dump with -EBADMSG: neither it nor anything after it can be
// framed, so the rows the dump would have held are not all known.
void WalkDumpDatagram(std::span<const std::byte> datagram, DumpState& state,
                      const DumpMessageHandler& onMessage);

// Walks the messages of one datagram received on a socket that listens to the kernel's
// announcements and hands every data message to onMessage, whatever its port or sequence:
// announcements carry none of ours. Returns false when a message overruns the datagram, so
// that part of what the kernel said was not read and whatever was built from it is in doubt.
bool WalkNotificationDatagram(std::span<const std::byte> datagram,
                              const DumpMessageHandler& onMessage);

// One interface as an RTM_NEWLINK or RTM_DELLINK message describes it.
struct LinkMessage {
    MIB_IFROW row;    // every member but dwSpeed, which link messages do not carry
    std::string name; // the interface name alone, for asking its driver about the link
    // AF_UNSPEC for the interface itself; the bridge announces its ports' state under
    // AF_BRIDGE in messages of the same types, which say nothing about the interface.
    std::uint8_t family = 0;
};

// Fills link from the payload of an RTM_NEWLINK message and returns true. The description is
// the name, followed by " (alias)" when an alias is set, cut to fit the row. Octets come whole
// from the 64-bit statistics (counterBits 64), else from the 32-bit ones of an old kernel
// (counterBits 32: they wrap at 2^32), else are 0. Returns false, leaving link untouched, when
// the message is malformed: too short for its header, or an attribute that does not fit in it.
bool ParseLinkMessage(std::span<const std::byte> payload, LinkMessage& link);

// One interface's counters as an RTM_NEWSTATS message carries them.
// The counts are the kernel's 64-bit ones, whole.
struct LinkCounters {
    std::uint32_t index = 0;
    std::uint64_t inOctets = 0;
    std::uint64_t outOctets = 0;
};

// Fills counters from the payload of an RTM_NEWSTATS message holding the 64-bit link
// statistics and returns true. Returns false, leaving counters untouched, when the message is
// malformed (a short header, an attribute that does not fit) or lacks those statistics or
// their two octet counters.
bool ParseStatsMessage(std::span<const std::byte> payload, LinkCounters& counters);

// Fills row from the payload of an RTM_NEWADDR message of an IPv4 address and returns true:
// the local address (or, without one, the address), the interface index and the mask of the
// prefix length. Returns false, leaving row untouched, for any other family, a message without
// an address, or a malformed one (a short header, an attribute that does not fit, an address
// shorter than four bytes).
bool ParseAddressMessage(std::span<const std::byte> payload, MIB_IPADDRROW& row);

// One IPv4 address as an RTM_NEWADDR or RTM_DELADDR message describes it.
struct AddressMessage {
    MIB_IPADDRROW row;
    // IFA_ADDRESS: the peer's address on a point-to-point link, else the address itself. The
    // kernel may hold one local address twice on an interface with different peers; with the
    // row's interface, address and mask this tells them apart.
    std::uint32_t prefixAddress = 0;
};

// As above, also giving the prefix address.
bool ParseAddressMessage(std::span<const std::byte> payload, AddressMessage& address);

// The mask of a prefix length, in the layout of MIB_IPADDRROW::dwAddr (first octet in the
// lowest 8 bits). Lengths above 32 give the full mask.
std::uint32_t MaskFromPrefixLength(unsigned prefixLength);

// Sorts rows ascending by address in dotted order (first octet most significant), keeping the
// order of rows with equal addresses.
void SortAddressTable(TMibIPAddrArray& table);

} // namespace quenmara
