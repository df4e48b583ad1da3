#include "net/linux/LinkSpeedReader.h"

#include <errno.h>
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstring>
#include <utility>

namespace quenmara {

namespace {

constexpr std::uint32_t kUnknownSpeed16 = 65535;
constexpr std::uint32_t kUnknownSpeed32 = 4294967295u; // SPEED_UNKNOWN, -1 as unsigned
constexpr std::uint64_t kBitsPerMbit = 1'000'000;

// The three link-mode bitmaps after the settings block have at most 127 words each: the
// kernel states their size in a signed 8-bit field.
constexpr std::size_t kMaxLinkModeWords = 127;

// Returns 0 or a negative errno.
int Ask(int fd, ifreq& request, void* data) {
    request.ifr_data = static_cast<char*>(data);
    return ::ioctl(fd, SIOCETHTOOL, &request) == 0 ? 0 : -errno;
}

// ETHTOOL_GLINKSETTINGS is a two-step handshake: asked with a bitmap size of 0, the kernel
// answers with the size it needs (negated) and no settings; asked again with that size, it
// fills the settings. Returns 0 or a negative errno.
int ReadLinkSettings(int fd, ifreq& request, std::uint32_t& mbps) {
    // The settings block ends in a flexible array, so it lives at the head of a byte buffer
    // large enough for the bitmaps and is copied in and out.
    alignas(ethtool_link_settings) std::byte
        buffer[sizeof(ethtool_link_settings) + 3 * kMaxLinkModeWords * sizeof(std::uint32_t)]{};
    ethtool_link_settings settings{};
    settings.cmd = ETHTOOL_GLINKSETTINGS;
    std::memcpy(buffer, &settings, sizeof settings);
    if (const int error = Ask(fd, request, buffer); error < 0)
        return error;
    std::memcpy(&settings, buffer, sizeof settings);
    if (settings.cmd != ETHTOOL_GLINKSETTINGS || settings.link_mode_masks_nwords >= 0)
        return -EPROTO;

    const auto words = static_cast<std::int8_t>(-settings.link_mode_masks_nwords);
    std::memset(buffer, 0, sizeof buffer);
    settings = {};
    settings.cmd = ETHTOOL_GLINKSETTINGS;
    settings.link_mode_masks_nwords = words;
    std::memcpy(buffer, &settings, sizeof settings);
    if (const int error = Ask(fd, request, buffer); error < 0)
        return error;
    std::memcpy(&settings, buffer, sizeof settings);
    if (settings.link_mode_masks_nwords <= 0)
        return -EPROTO;
    mbps = settings.speed;
    return 0;
}

// The older single-step request, for drivers that predate the link settings. Returns 0 or a
// negative errno.
int ReadLegacySettings(int fd, ifreq& request, std::uint32_t& mbps) {
    ethtool_cmd command{};
    command.cmd = ETHTOOL_GSET;
    if (const int error = Ask(fd, request, &command); error < 0)
        return error;
    mbps = ethtool_cmd_speed(&command);
    return 0;
}

} // namespace

int LinkSpeedReader::open() {
    FileDescriptor socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socket.isOpen())
        return -errno;
    m_socket = std::move(socket);
    return 0;
}

std::uint64_t LinkSpeedReader::readSpeed(std::string_view interfaceName) const {
    if (!m_socket.isOpen() || interfaceName.empty() || interfaceName.size() >= IFNAMSIZ)
        return 0;
    ifreq request{};
    std::memcpy(request.ifr_name, interfaceName.data(), interfaceName.size());

    std::uint32_t mbps = 0;
    int error = ReadLinkSettings(m_socket.get(), request, mbps);
    // Only a driver without the newer request gets the older one; any other refusal (a link
    // that is down answers EINVAL on some drivers) means the speed is not known.
    if (error == -EOPNOTSUPP)
        error = ReadLegacySettings(m_socket.get(), request, mbps);
    return error < 0 ? 0 : SpeedFromMbps(mbps);
}

std::uint64_t SpeedFromMbps(std::uint32_t mbps) {
    if (mbps == kUnknownSpeed16 || mbps == kUnknownSpeed32)
        return 0;
    return mbps * kBitsPerMbit;
}

} // namespace quenmara
