# Writes the AppStream metainfo from its template: the web site, and the screenshots that it
# serves (docs/window.png and docs/tray-menu.png under screenshots/), when the build names one;
# no address at all when it does not. Included by this folder's CMakeLists.txt, or run alone:
#
#   cmake -DMETAINFO_IN=<template> -DMETAINFO_OUT=<file> -DSCENARA_HOMEPAGE=<url> -P Metainfo.cmake
set(scenara_metainfo_site "")
if(SCENARA_HOMEPAGE)
  string(REGEX REPLACE "/+$" "" scenara_site "${SCENARA_HOMEPAGE}")
  string(CONCAT scenara_metainfo_site
    "  <url type=\"homepage\">${SCENARA_HOMEPAGE}</url>\n"
    "  <screenshots>\n"
    "    <screenshot type=\"default\">\n"
    "      <caption>The window, restored from the tray</caption>\n"
    "      <image>${scenara_site}/screenshots/window.png</image>\n"
    "    </screenshot>\n"
    "    <screenshot>\n"
    "      <caption>The tray menu</caption>\n"
    "      <image>${scenara_site}/screenshots/tray-menu.png</image>\n"
    "    </screenshot>\n"
    "  </screenshots>\n")
endif()
configure_file(${METAINFO_IN} ${METAINFO_OUT} @ONLY)
