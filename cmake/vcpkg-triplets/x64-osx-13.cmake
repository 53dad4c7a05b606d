# The Mac app's libraries: 64-bit Intel, static, for macOS 13 and later
# (the app's LSMinimumSystemVersion). Static libraries leave nothing but Qt
# for macdeployqt to copy into the app, and each is built for 13.0 whatever
# macOS or processor the building Mac has. On an Apple-silicon Mac the host
# tools (pkgconf) are built native, but vcpkg's Mac toolchain does not count
# an x86_64 build there as a cross build, so a port's build may run an Intel
# program it made: that Mac needs Rosetta (see the README).
set(VCPKG_TARGET_ARCHITECTURE x64)
set(VCPKG_CRT_LINKAGE dynamic)
set(VCPKG_LIBRARY_LINKAGE static)

set(VCPKG_CMAKE_SYSTEM_NAME Darwin)
set(VCPKG_OSX_ARCHITECTURES x86_64)
set(VCPKG_OSX_DEPLOYMENT_TARGET 13.0)
