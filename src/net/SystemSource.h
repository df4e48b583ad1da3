#pragma once

// The table source of the machine we run on.

#include <memory>

#include "net/InterfaceSource.h"

namespace quenmara {

// rtnetlink on Linux, IP Helper on Windows. It sees the network namespace the process runs in
// and keeps what it learnt between reads, so one source serves every poll of a run.
std::unique_ptr<InterfaceSource> CreateSystemSource();

} // namespace quenmara
