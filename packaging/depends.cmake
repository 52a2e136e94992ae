# Read by cpack (CPACK_PROJECT_CONFIG_FILE) for each package it makes. The Debian package's libraries
# come from dpkg-shlibdeps over the program and the window module it carries within itself: the
# packaged files alone would not show GTK, WebKitGTK and libsoup, which only the module links.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(ibis_shlibdeps_dir ${CPACK_IBIS_BUILD_DIR}/packaging/shlibdeps)
  file(REMOVE_RECURSE ${ibis_shlibdeps_dir})
  # The tool wants a (blank) control file in its working folder.
  file(WRITE ${ibis_shlibdeps_dir}/debian/control "")
  execute_process(COMMAND dpkg-shlibdeps -O ${CPACK_IBIS_BINARIES}
                  WORKING_DIRECTORY ${ibis_shlibdeps_dir}
                  OUTPUT_VARIABLE ibis_shlibdeps
                  ERROR_VARIABLE ibis_shlibdeps_error
                  RESULT_VARIABLE ibis_shlibdeps_result
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  file(REMOVE_RECURSE ${ibis_shlibdeps_dir})
  if(NOT ibis_shlibdeps_result EQUAL 0 OR NOT ibis_shlibdeps MATCHES "^shlibs:Depends=")
    message(FATAL_ERROR "dpkg-shlibdeps failed: ${ibis_shlibdeps_error}")
  endif()
  string(REGEX REPLACE "^shlibs:Depends=" "" ibis_shlibdeps "${ibis_shlibdeps}")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CPACK_DEBIAN_PACKAGE_DEPENDS}, ${ibis_shlibdeps}")
endif()
