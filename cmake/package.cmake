# A Debian package of what `cmake --install` installs: the program, its
# manual page and the example jobs. Built by `make package` in a tree of its
# own configured with the /usr prefix; the run-time dependencies are read
# off the installed binaries by dpkg-shlibdeps, the line editor's added.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME halvorne)
set(CPACK_PACKAGE_VENDOR "Halvorne developers")
set(CPACK_PACKAGE_CONTACT "Halvorne developers <halvorne@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "chi-square test of a hypothesised eigenvector of a covariance matrix")
set(CPACK_PACKAGE_DESCRIPTION
    "Halvorne tests whether a hypothesised vector b is an eigenvector, with a
given eigenvalue, of the population covariance matrix behind a sample
covariance matrix of N individuals, and writes a report holding the matrix,
its inverse, the check product, the chi-square statistic and its
probability. halvorne-job makes job files from tables of measurements and
checks job files for the mistakes that change the answer.")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The line editor's library is loaded only when a prompt needs it, so
# dpkg-shlibdeps does not see it among the binaries' libraries; the version
# is the one from which it has every function the editor looks up.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libedit2 (>= 3.1-20140620-0)")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# A cross build is a package for the processor it was built for: its
# architecture is that one's, and dpkg-shlibdeps, told it as the host
# architecture (cmake/cpack_host_architecture.cmake, read when cpack runs),
# reads the binaries with that processor's objdump and finds their libraries
# among that architecture's packages.
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/cpack_host_architecture.cmake)
endif()
include(CPack)
