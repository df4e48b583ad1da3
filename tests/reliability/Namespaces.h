#pragma once

// Network namespaces of the test's own, so that its interfaces, addresses and traffic never
// touch the machine's and vanish with the process whatever happens to it.

#include <string>

namespace quenmara::test {

// Moves the whole process into a fresh network namespace with loopback up and IPv6 off (so
// that the kernel sends nothing of its own on new links). Call it before any thread starts.
// Returns why it could not, or empty text.
std::string EnterOwnNetworkNamespace();

// A second, empty namespace, made on a short-lived thread so that the caller stays where it
// is. Returns a descriptor that keeps it alive (closing it ends the namespace and every link
// in it), or a negative errno.
int OpenSpareNamespace();

} // namespace quenmara::test
