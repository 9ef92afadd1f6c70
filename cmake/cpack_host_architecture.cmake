# Read by cpack in a cross-built tree: dpkg-shlibdeps, which cpack runs,
# takes the package's architecture as the host architecture, so that the
# dependencies are those of the arm64 (or other) libraries the binaries
# were linked with, not of the build machine's.
set(ENV{DEB_HOST_ARCH} "${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}")
