// Writes this machine's tables, as the Linux backend reads them, to the file named by the one
// argument. The Wine comparison takes one such reading before the Windows side reads the same
// machine and one after.

#include <cstdio>

#include "net/IPHelper.h"
#include "net/SystemSource.h"
#include "TableText.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-FILE\n", argv[0]);
        return 2;
    }
    const auto source = quenmara::CreateSystemSource();
    const auto reading = quenmara::TakeTableReading(*source);
    if (!reading) {
        std::fprintf(stderr, "%s: reading the tables failed\n", argv[0]);
        return 1;
    }
    if (!quenmara::WriteTableReading(argv[1], *reading)) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
