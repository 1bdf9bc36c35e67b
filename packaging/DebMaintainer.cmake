# Read by cpack before each package it makes. The Debian package's maintainer is the build's
# SCENARA_MAINTAINER, else the packager that Debian's own tools name ($DEBFULLNAME <$DEBEMAIL>,
# or $DEBEMAIL in that form itself); without one no Debian package is made, rather than one
# with an address nobody reads.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_DEBIAN_PACKAGE_MAINTAINER)
  set(name "$ENV{DEBFULLNAME}")
  set(address "$ENV{DEBEMAIL}")
  if(address MATCHES "^(.+) <(.+)>$")
    set(name "${CMAKE_MATCH_1}")
    set(address "${CMAKE_MATCH_2}")
  endif()
  if(name STREQUAL "" OR address STREQUAL "")
    message(FATAL_ERROR "The Debian package needs its maintainer: configure with "
      "-DSCENARA_MAINTAINER=\"Name <address>\", or set DEBFULLNAME and DEBEMAIL.")
  endif()
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${name} <${address}>")
endif()
