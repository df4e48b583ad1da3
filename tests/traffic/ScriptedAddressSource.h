#pragma once

// An address table scripted by the test, and a count of how often it was read.

#include <cstdint>

#include "net/InterfaceSource.h"

namespace quenmara::test {

// a.b.c.d as MIB_IPADDRROW::dwAddr holds it: the first octet in the lowest 8 bits.
constexpr std::uint32_t Ipv4(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    return a | b << 8 | c << 16 | d << 24;
}

class ScriptedAddressSource : public InterfaceSource {
public:
    // The records never read the interface table; a read of it is a fault in the test.
    bool ReadInterfaceTable(TMIBIfArray&) override {
        ++interfaceReads;
        return false;
    }

    bool ReadAddressTable(TMibIPAddrArray& table) override {
        ++addressReads;
        if (!addressReadSucceeds)
            return false;
        table = addresses;
        return true;
    }

    TMibIPAddrArray addresses;
    bool addressReadSucceeds = true;
    int addressReads = 0;
    int interfaceReads = 0;
};

} // namespace quenmara::test
