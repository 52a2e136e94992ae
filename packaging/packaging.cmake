# Install rules, desktop integration and the Debian package (`make package`).
#
# Layout under the prefix (Debian: /usr):
#   libexec/ibis-git/ibis-git          the program (one file: it carries its window module)
#   libexec/ibis-git/packaged          marker: whatever installed this copy also updates it
#   bin/ibis-git                       relative link to the program
#   share/applications/vev.ozirudi.dad.desktop
#   share/metainfo/vev.ozirudi.dad.metainfo.xml
#   share/icons/hicolor/{16..512}x../apps/vev.ozirudi.dad.png, scalable/apps/vev.ozirudi.dad.svg
#   share/doc/ibis-git/copyright
# The program stays in its own folder because it finds the update marker beside the file it runs
# from (the link resolves to it).

include(GNUInstallDirs)

set(IBIS_APP_ID vev.ozirudi.dad)
set(IBIS_INSTALL_APPDIR ${CMAKE_INSTALL_LIBEXECDIR}/ibis-git)
set(IBIS_PACKAGING_SOURCE ${CMAKE_SOURCE_DIR}/packaging)
set(IBIS_PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${IBIS_PACKAGING_OUT})

install(TARGETS ibis-git RUNTIME DESTINATION ${IBIS_INSTALL_APPDIR})
install(FILES ${IBIS_PACKAGING_SOURCE}/packaged DESTINATION ${IBIS_INSTALL_APPDIR})

# install(FILES) keeps a link a link.
file(RELATIVE_PATH ibis_link_target /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${IBIS_INSTALL_APPDIR}/ibis-git)
file(CREATE_LINK ${ibis_link_target} ${IBIS_PACKAGING_OUT}/ibis-git SYMBOLIC)
install(FILES ${IBIS_PACKAGING_OUT}/ibis-git DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${IBIS_PACKAGING_SOURCE}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/ibis-git)
install(FILES ${IBIS_PACKAGING_SOURCE}/${IBIS_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${IBIS_PACKAGING_SOURCE}/${IBIS_APP_ID}.metainfo.xml.in ${IBIS_PACKAGING_OUT}/${IBIS_APP_ID}.metainfo.xml
               @ONLY)
install(FILES ${IBIS_PACKAGING_OUT}/${IBIS_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The icon: the UI's own mark (one drawing for the title bar and the desktop), rendered at the
# hicolor sizes.
set(IBIS_LOGO_SOURCE ${CMAKE_SOURCE_DIR}/ui/views/LogoMark.svelte)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${IBIS_LOGO_SOURCE})
file(READ ${IBIS_LOGO_SOURCE} ibis_logo)
if(NOT ibis_logo MATCHES "[ \t\n]d=\"([^\"]+)\"")
  message(FATAL_ERROR "No path (d=\"...\") found in ${IBIS_LOGO_SOURCE}")
endif()
set(IBIS_LOGO_PATH "${CMAKE_MATCH_1}")
set(ibis_icon_svg ${IBIS_PACKAGING_OUT}/icons/${IBIS_APP_ID}.svg)
configure_file(${IBIS_PACKAGING_SOURCE}/icon.svg.in ${ibis_icon_svg} @ONLY)
install(FILES ${ibis_icon_svg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

find_program(IBIS_RSVG_CONVERT rsvg-convert)
if(IBIS_RSVG_CONVERT)
  set(ibis_icon_pngs)
  foreach(size 16 24 32 48 64 128 256 512)
    set(png ${IBIS_PACKAGING_OUT}/icons/${size}x${size}/${IBIS_APP_ID}.png)
    add_custom_command(OUTPUT ${png}
                       COMMAND ${IBIS_RSVG_CONVERT} --width ${size} --height ${size} --output ${png} ${ibis_icon_svg}
                       DEPENDS ${ibis_icon_svg}
                       VERBATIM)
    list(APPEND ibis_icon_pngs ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  add_custom_target(ibis_icons ALL DEPENDS ${ibis_icon_pngs})
else()
  message(WARNING "rsvg-convert (Debian: librsvg2-bin) is missing: only the scalable icon is installed")
endif()

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ibis-git)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Ibis Git developers")
set(CPACK_PACKAGE_CONTACT "Ibis Git developers <dev@ibis-git.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Fast, lightweight Git client")
set(CPACK_PACKAGE_DESCRIPTION
    "Ibis Git opens local repositories in tabs and shows their whole history as a coloured lane graph.\n"
    "It stages files and single hunks, commits, resolves conflicts, manages branches, remotes, tags\n"
    "and stashes, fetches, pulls and pushes with progress, clones (also from GitHub), handles Git LFS\n"
    "and SSH keys, and has an embedded terminal. It runs the system's git.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION vcs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The programs it runs are named here; packaging/depends.cmake adds the libraries.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "git")
set(CPACK_PROJECT_CONFIG_FILE ${IBIS_PACKAGING_SOURCE}/depends.cmake)
set(CPACK_IBIS_BUILD_DIR ${CMAKE_BINARY_DIR})
set(CPACK_IBIS_BINARIES ${CMAKE_BINARY_DIR}/ibis-git ${IBIS_SHELL_IMAGE})
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "git-lfs, openssh-client")
# A Secret Service keeps the GitHub token; without one the program works signed out.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnome-keyring")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_PACKAGE_CHECKSUM SHA256)
include(CPack)

# Tests of what users get (packaging/check): a few seconds each. Not in the sanitizer build, whose
# program is not what anyone installs.
if(NOT IBIS_SANITIZE)
  find_program(IBIS_PYTHON python3 REQUIRED)
  add_test(NAME install COMMAND ${IBIS_PYTHON} ${IBIS_PACKAGING_SOURCE}/check install ${CMAKE_BINARY_DIR} ${PROJECT_VERSION})
  add_test(NAME package COMMAND ${IBIS_PYTHON} ${IBIS_PACKAGING_SOURCE}/check package ${CMAKE_BINARY_DIR} ${PROJECT_VERSION})
  set_tests_properties(install package PROPERTIES TIMEOUT 300)
endif()
