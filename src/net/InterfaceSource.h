#pragma once

// The seam between the monitor and the operating system: where the two tables come from.

#include "net/IPHLPAPI.h"

namespace quenmara {

// Where the two tables come from. The program reads the operating system; tests script it.
class InterfaceSource {
public:
    virtual ~InterfaceSource() = default;

    // Replaces table with every interface row and returns true; a table with no rows is a
    // success. On failure returns false and leaves table as it was.
    virtual bool ReadInterfaceTable(TMIBIfArray& table) = 0;

    // Replaces table with every IPv4 address row, sorted ascending, and returns true.
    // On failure returns false and leaves table as it was.
    virtual bool ReadAddressTable(TMibIPAddrArray& table) = 0;
};

} // namespace quenmara
