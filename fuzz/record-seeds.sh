#!/bin/sh
# Records the kernel's dump replies into fuzz/corpus/ as seeds for the parser's fuzz target:
# this machine's own namespace, and network namespaces made here for the purpose (loopback
# alone; a few veth pairs with addresses and aliases; many interfaces, so that a dump spans
# several datagrams; unusual link kinds). Needs root and iproute2; run from anywhere.
# The namespaces are removed again, also when a step fails.
set -eu
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build-fuzz}
OUT=fuzz/corpus
RECORD="$PWD/$BUILD/record-dumps"
[ -x "$RECORD" ] || { echo "build $BUILD first (scripts/test-fuzz.sh does)" >&2; exit 1; }
mkdir -p "$OUT"

NAMESPACES="qseed-lo qseed-veth qseed-many qseed-odd qseed-peer"
cleanup() {
    for ns in $NAMESPACES; do ip netns del "$ns" 2>/dev/null || true; done
}
trap cleanup EXIT INT TERM
cleanup

in_ns() { ns=$1; shift; ip netns exec "$ns" "$@"; }

"$RECORD" "$OUT" host

ip netns add qseed-lo
in_ns qseed-lo ip link set lo up
in_ns qseed-lo "$RECORD" "$OUT" lo

# Veth pairs with IPv4 and IPv6 addresses, aliases in UTF-8 and in bytes that are not, one
# end left down, and traffic so that the counters are not all zero.
ip netns add qseed-veth
ip netns add qseed-peer
in_ns qseed-veth sh -eu -c '
    ip link set lo up
    ip link add va0 type veth peer name vb0
    ip link add va1 type veth peer name vb1
    ip link add va2 type veth peer name vb2 netns qseed-peer
    ip link set va0 up; ip link set vb0 up; ip link set va1 up
    ip addr add 10.11.0.1/24 dev va0
    ip addr add 10.11.0.2/24 dev vb0
    ip addr add 10.11.1.1/30 dev va1
    ip addr add 10.11.1.9/24 dev va1 label va1:sec
    ip addr add fd00:11::1/64 dev va0 nodad
    ip link set va0 alias "uplink à l’école"
    ip link set vb0 alias "$(printf "bad \377\376 bytes")"
    ip link set va1 address 02:11:22:33:44:55
    ping -c 3 -i 0.2 -W 1 127.0.0.1 >/dev/null 2>&1 || true
'
in_ns qseed-veth "$RECORD" "$OUT" veth

# Enough interfaces that each dump takes several datagrams.
ip netns add qseed-many
in_ns qseed-many sh -eu -c '
    ip link set lo up
    i=0
    while [ $i -lt 60 ]; do
        ip link add m$i type veth peer name n$i
        ip link set m$i up
        ip addr add 10.12.$((i / 200)).$((i % 200 + 1))/16 dev m$i
        i=$((i + 1))
    done
'
in_ns qseed-many "$RECORD" "$OUT" many

# Link kinds with other attributes (bridge, macvlan, vxlan, ifb), a point-to-point address
# and an alias of the longest length. A kind this kernel lacks is left out.
ip netns add qseed-odd
in_ns qseed-odd sh -u -c '
    ip link set lo up
    ip link add o0 type veth peer name p0 && ip link set o0 up
    ip addr add 10.13.0.1/24 dev o0
    ip link add br0 type bridge && ip link set br0 up
    ip link add link o0 name mv0 type macvlan mode bridge
    ip link add vx0 type vxlan id 42 dstport 4789 local 10.13.0.1
    ip link add ifb0 type ifb
    ip addr add 10.13.9.1 peer 10.13.9.2/32 dev p0
    ip link set o0 alias "$(head -c 255 /dev/zero | tr "\\0" x)"
    true
'
in_ns qseed-odd "$RECORD" "$OUT" odd

echo "seeds in $OUT: $(ls "$OUT" | wc -l) files, $(du -sh "$OUT" | cut -f1)"
