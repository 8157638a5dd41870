# Cross build for 64-bit ARM Linux with Debian's cross toolchain
# (g++-aarch64-linux-gnu) and the arm64 development packages of Debian's
# multiarch (libglib2.0-dev:arm64, ...), which live beside the build
# machine's own below /usr:
#
#   cmake -S . -B build/cross -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake -DBUILD_TESTING=OFF
#
# For a sysroot of another distribution (Yocto, Buildroot), set
# CMAKE_SYSROOT and take its pkg-config directories instead.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CERT_UTIL_TARGET_TRIPLET aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${CERT_UTIL_TARGET_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${CERT_UTIL_TARGET_TRIPLET}-g++)
# Libraries are searched in /usr/lib/aarch64-linux-gnu, never the build
# machine's /usr/lib/x86_64-linux-gnu.
set(CMAKE_LIBRARY_ARCHITECTURE ${CERT_UTIL_TARGET_TRIPLET})

# pkg-config sees the arm64 .pc files only (and the architecture-independent
# ones); the build machine's would give its own libraries.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${CERT_UTIL_TARGET_TRIPLET}/pkgconfig:/usr/share/pkgconfig")
unset(ENV{PKG_CONFIG_PATH})

# Programs that the build runs (pkg-config, doxygen) are the build machine's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
