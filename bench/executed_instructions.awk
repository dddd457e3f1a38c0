# Reads the log of qemu-aarch64 run with -d nochain,exec,in_asm and prints the number of guest
# instructions executed, then the number of executions of blocks whose translation was not seen (0).
# Every executed block counts its instructions: the length of a block comes from its
# translation ("IN:" listing), an execution from a "Trace" line naming the block's guest address.
/^IN:/ { inblock = 1; first = ""; n = 0; next }
inblock && /^0x[0-9a-f]+:/ { if (first == "") first = substr($1, 3, length($1) - 3); n++; next }
inblock && /^$/ { if (first != "") len[first] = n; inblock = 0; next }
/^Trace / { split($4, f, "/"); pc = f[2]; sub(/^0+/, "", pc); if (pc in len) total += len[pc]; else missing++ }
END { printf "%d %d\n", total, missing }
