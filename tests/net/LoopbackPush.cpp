// Pushes a given number of bytes through the loopback interface of the network namespace it
// runs in, over one TCP connection to itself on 127.0.0.1, and stops after a time limit
// whatever it has moved. The Wine comparison runs it first, so that loopback's counters are
// past 2^32 and a reading cut to 32 bits shows.
//
//   net_loopback_push BYTES [SECONDS]   (default limit 20 s)
// Exits 0 when BYTES were moved, 1 when the time ran out first, 2 on a failure.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kWriteBytes = 1 << 20; // large writes: few system calls per gigabyte

int Fail(const char* what) {
    std::perror(what);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s BYTES [SECONDS]\n", argv[0]);
        return 2;
    }
    const std::uint64_t wanted = std::strtoull(argv[1], nullptr, 10);
    const int seconds = argc == 3 ? std::atoi(argv[2]) : 20;

    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // port 0: the kernel picks one
    socklen_t length = sizeof address;
    if (listener < 0 ||
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return Fail("listen on 127.0.0.1");
    const int sender = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sender < 0 || connect(sender, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return Fail("connect to 127.0.0.1");
    const int receiver = accept(listener, nullptr, nullptr);
    if (receiver < 0)
        return Fail("accept");
    close(listener);

    std::atomic<std::uint64_t> received = 0;
    std::thread drain([&] {
        std::vector<char> buffer(kWriteBytes);
        for (;;) {
            const ssize_t got = recv(receiver, buffer.data(), buffer.size(), 0);
            if (got <= 0)
                return;
            received += static_cast<std::uint64_t>(got);
        }
    });

    const std::vector<char> chunk(kWriteBytes, 'q');
    const auto started = Clock::now();
    const auto deadline = started + std::chrono::seconds(seconds);
    std::uint64_t sent = 0;
    while (sent < wanted && Clock::now() < deadline) {
        const ssize_t put = send(sender, chunk.data(), chunk.size(), MSG_NOSIGNAL);
        if (put < 0)
            return Fail("send");
        sent += static_cast<std::uint64_t>(put);
    }
    shutdown(sender, SHUT_WR);
    drain.join();
    close(sender);
    close(receiver);

    const double taken = std::chrono::duration<double>(Clock::now() - started).count();
    std::printf("net_loopback_push: %llu bytes through loopback in %.1f s\n",
                static_cast<unsigned long long>(received.load()), taken);
    return received >= wanted ? 0 : 1;
}
