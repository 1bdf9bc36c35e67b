# Run by cpack once the package's files are in place, before it makes a Debian package of them:
# adds the Debian changelog, which names the maintainer, and the dependencies on the libraries
# that the program and its modules link. The dependencies are found here rather than by cpack's
# own dpkg-shlibdeps step, which would also add ldconfig to the maintainer scripts for any shared
# object near /usr/lib: the modules are the program's own, found by path, never by ldconfig.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(work "${CPACK_TEMPORARY_INSTALL_DIRECTORY}-deb-files")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}/debian")

configure_file("${CPACK_SCENARA_DEB_CHANGELOG}" "${work}/changelog" @ONLY)
execute_process(COMMAND gzip -9 -n -c "${work}/changelog"
  OUTPUT_FILE "${root}/share/doc/scenara/changelog.gz" COMMAND_ERROR_IS_FATAL ANY)

file(GLOB_RECURSE elf LIST_DIRECTORIES false "${root}/bin/*" "${root}/lib/*.so")
file(WRITE "${work}/debian/control" "")
execute_process(COMMAND dpkg-shlibdeps -O ${elf} WORKING_DIRECTORY "${work}"
  OUTPUT_VARIABLE substvars COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCH "shlibs:Depends=([^\n]*)" found "${substvars}")
if(NOT CMAKE_MATCH_1)
  message(FATAL_ERROR "dpkg-shlibdeps named no libraries: ${substvars}")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CPACK_DEBIAN_PACKAGE_DEPENDS}, ${CMAKE_MATCH_1}")
file(REMOVE_RECURSE "${work}")
