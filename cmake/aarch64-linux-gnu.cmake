# Cross-compiling for 64-bit Arm Linux (the kiosk board) on an x86-64 Debian machine, with Debian's
# cross compiler (g++-aarch64-linux-gnu) and the libraries of Debian's arm64 architecture installed
# beside the native ones (multiarch: /usr/lib/aarch64-linux-gnu, /usr/include/aarch64-linux-gnu).
# scripts/cross-arm64.sh installs all of it and uses this file.
#
# Test programs run through qemu's user-mode emulator (CMAKE_CROSSCOMPILING_EMULATOR), so nothing
# depends on the kernel's binfmt_misc registration, which containers often lack.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

find_program(AMBRELIS_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${AMBRELIS_QEMU_AARCH64})

# pkg-config (through which CMake finds libcurl) reads the arm64 libraries' .pc files, not the native ones.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# The arm64 libraries live in the machine's own tree: look for them there, in their architecture's
# directories only, and never run a program found there.
set(CMAKE_FIND_ROOT_PATH /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
