# A Debian package of what `cmake --install` installs: the program, its
# manual page and the example jobs. Built by `make package` in a tree of its
# own configured with the /usr prefix; the run-time dependencies are read
# off the installed binaries by dpkg-shlibdeps.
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
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
include(CPack)
