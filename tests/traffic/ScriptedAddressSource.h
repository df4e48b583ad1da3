#pragma once

// An address table scripted by the test, and a count of how often it was read.

#include <cstdint>

#include "ScriptedSource.h"
#include "net/InterfaceSource.h"

namespace quenmara::test {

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
