# A cross build for 64-bit Arm (arm64: a Raspberry Pi's Debian 12) on an
# amd64 Debian 12, against an arm64 root that holds the build packages:
#
#   cmake -S . -B build-arm64 -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake \
#     -DZENTRIK_SYSROOT=<the arm64 root> [-DZENTRIK_QEMU=<qemu-aarch64>]
#
# The compilers are crossbuild-essential-arm64's; moc, uic and rcc are the
# build machine's own (qt6-base-dev). The built programs run through
# qemu-user, which the tests, help2man and dpkg-shlibdeps go through.
# scripts/arm64 makes the root and runs the whole suite this way.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(ZENTRIK_SYSROOT "$ENV{ZENTRIK_SYSROOT}" CACHE PATH "The arm64 root to build against")
if(NOT IS_DIRECTORY "${ZENTRIK_SYSROOT}/usr/lib/aarch64-linux-gnu")
  message(FATAL_ERROR
    "ZENTRIK_SYSROOT must name an arm64 root with the build packages installed, "
    "not '${ZENTRIK_SYSROOT}' (scripts/arm64 makes one)")
endif()
set(CMAKE_SYSROOT "${ZENTRIK_SYSROOT}")
# Programs from the build machine, everything else from the root.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Qt's tools (moc, uic, rcc) are the build machine's, found in its own Qt.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)

set(ENV{PKG_CONFIG_SYSROOT_DIR} "${ZENTRIK_SYSROOT}")
set(ENV{PKG_CONFIG_LIBDIR}
    "${ZENTRIK_SYSROOT}/usr/lib/aarch64-linux-gnu/pkgconfig:${ZENTRIK_SYSROOT}/usr/share/pkgconfig")

find_program(ZENTRIK_QEMU qemu-aarch64)
if(NOT ZENTRIK_QEMU)
  message(FATAL_ERROR
    "The arm64 programs run through qemu-user: install qemu-user, or name qemu-aarch64 "
    "with -DZENTRIK_QEMU=<path>")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR "${ZENTRIK_QEMU};-L;${ZENTRIK_SYSROOT}")

# try_compile() reads this file again in a project of its own.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZENTRIK_SYSROOT ZENTRIK_QEMU)
