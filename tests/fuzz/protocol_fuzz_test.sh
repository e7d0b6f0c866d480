#!/usr/bin/env bash
# Builds the fuzz target of the plug-in process's protocol for this machine
# (clang 14 with libFuzzer, ASan and UBSan; the code it covers is plain C++)
# and runs a fixed number of inputs from a small seed corpus of sound frames.
#   tests/fuzz/protocol_fuzz_test.sh WORK_DIR [RUNS]
set -euo pipefail
work=$(mkdir -p "${1:?usage: protocol_fuzz_test.sh WORK_DIR [RUNS]}" && cd "$1" && pwd)
runs=${2:-200000}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
clang++-14 -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -I"$root" "$root/tests/fuzz/protocol_fuzz.cpp" "$root/host/plugin_process/plugin_channel.cpp" \
  "$root/host/plugin_process/message_buffer.cpp" "$root/host/plugin_process/ring_counters.cpp" \
  -o "$work/protocol_fuzz"
# Seeds: a reply with the call number 1 after an empty record, and a nested
# invoke request with two arguments before it; then ring counts.
rm -rf "$work/seeds" && mkdir -p "$work/seeds"
python3 - "$work/seeds" "$root/host/plugin_process/plugin_messages.h" <<'PY'
import re, struct, sys
kinds = re.findall(r"^\s*X\((\w+),", open(sys.argv[2]).read(), re.M)
reply_kind, invoke_kind = kinds.index("Reply"), kinds.index("Invoke")
def frame(kind, call, body):
    data = bytes([kind]) + struct.pack("<I", call) + struct.pack("<III", 0, 0, 0) + body
    return struct.pack("<I", len(data)) + data
reply = frame(reply_kind, 1, b"\x05" + struct.pack("<I", 2) + b"ok")
invoke = frame(invoke_kind, 7, b"\x02" + struct.pack("<Q", 1) + b"\x01" + struct.pack("<I", 1) + b"m"
               + struct.pack("<I", 2) + b"\x03" + struct.pack("<i", 5) + b"\x05" + struct.pack("<I", 1) + b"x")
rings = b"".join(bytes([0]) + struct.pack("<Q", n) for n in (10, 5, 20, 20, 1 << 20))
for name, data in (("reply", reply), ("nested", invoke + reply)):
    channel = bytes([200]) + data
    open("%s/%s" % (sys.argv[1], name), "wb").write(channel + rings)
PY
"$work/protocol_fuzz" -runs="$runs" -seed=1 -max_len=4096 -artifact_prefix="$work/" \
  -print_final_stats=1 "$work/seeds"
