# Installed layout and the Debian package of the server (built in a build directory by `cpack -G DEB`).
#
#   /usr/bin/ambrelis_pi_kiosk                         the server
#   /usr/share/ambrelis/static/                        the page
#   /usr/share/ambrelis/data/hipparcos_full.json       the star catalogue, in data/ beside static/, where
#                                                      the server looks for it by default
#   /usr/share/ambrelis/kiosk-browser.sh               starts the kiosk browser on the page
#   /etc/ambrelis/config.toml                          the configuration (a conffile: kept on upgrade)
#   /lib/systemd/system/ambrelis-pi-kiosk.service      the server's unit, run from /usr/share/ambrelis
#   /usr/lib/systemd/user/kiosk-browser.service        the browser's user unit (enabled by the display user)
#   /usr/share/doc/ambrelis/                           the operator's guide, copyright, changelog
#
# The package creates the system user "ambrelis" and enables the unit (deploy/debian/postinst); its
# dependencies are read from the binary by dpkg-shlibdeps.

set(AMBRELIS_DEBIAN_DIR ${PROJECT_SOURCE_DIR}/deploy/debian)
set(AMBRELIS_DOC_DIR share/doc/ambrelis)

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS ambrelis_pi_kiosk RUNTIME DESTINATION bin)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/static/ DESTINATION share/ambrelis/static
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES ${PROJECT_SOURCE_DIR}/data/hipparcos_full.json DESTINATION share/ambrelis/data)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/deploy/kiosk-browser.sh DESTINATION share/ambrelis)
# The example configuration, with the element-set cache in the unit's cache directory switched on.
file(READ ${PROJECT_SOURCE_DIR}/config.example.toml AMBRELIS_PACKAGE_CONFIG)
string(REPLACE "# cache_file = \"/var/cache/ambrelis/tle.txt\"" "cache_file = \"/var/cache/ambrelis/tle.txt\""
  AMBRELIS_PACKAGE_CONFIG "${AMBRELIS_PACKAGE_CONFIG}")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/package/config.toml "${AMBRELIS_PACKAGE_CONFIG}")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/package/config.toml DESTINATION /etc/ambrelis)
install(FILES ${PROJECT_SOURCE_DIR}/deploy/ambrelis-pi-kiosk.service DESTINATION /lib/systemd/system)
install(FILES ${PROJECT_SOURCE_DIR}/deploy/kiosk-browser.service DESTINATION lib/systemd/user)

# Debian wants the changelog compressed with gzip -9n (no name, no time stamp: the same bytes each build).
set(AMBRELIS_CHANGELOG_GZ ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz)
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/debian)
execute_process(COMMAND gzip -9n -c ${AMBRELIS_DEBIAN_DIR}/changelog
  OUTPUT_FILE ${AMBRELIS_CHANGELOG_GZ} COMMAND_ERROR_IS_FATAL ANY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${AMBRELIS_DEBIAN_DIR}/changelog)
install(FILES ${AMBRELIS_DEBIAN_DIR}/copyright ${AMBRELIS_CHANGELOG_GZ} DESTINATION ${AMBRELIS_DOC_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/deploy/README.md DESTINATION ${AMBRELIS_DOC_DIR})

# Package architecture in Debian's names, from the processor the build is for (cross builds included).
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(AMBRELIS_DEBIAN_ARCHITECTURE arm64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
  set(AMBRELIS_DEBIAN_ARCHITECTURE amd64)
else()
  set(AMBRELIS_DEBIAN_ARCHITECTURE ${CMAKE_SYSTEM_PROCESSOR})
endif()

# The one conffile, listed for dpkg.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/debian/conffiles "/etc/ambrelis/config.toml\n")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ambrelis)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Ambrelis developers <ambrelis@ambrelis.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${AMBRELIS_DEBIAN_ARCHITECTURE})
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcurl is loaded with dlopen by the first download, so dpkg-shlibdeps cannot see it: named here,
# at the version whose functions and options the downloads use (CURLOPT_PROTOCOLS_STR: 7.85).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, libcurl4 (>= 7.85.0)")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "chromium, curl")
# First line: the synopsis; CPack indents the rest and turns the empty line into " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "sky server for kiosk displays
Computes every 3 seconds where the Sun, the Moon, the planets, the brightest
stars and a set of Earth satellites stand in the sky of one fixed observer,
serves that sky as JSON and as a server-sent event stream, predicts satellite
passes, and serves the page that draws the sky, for a browser in kiosk mode.

The server runs as the systemd service ambrelis-pi-kiosk under its own system
user, configured by /etc/ambrelis/config.toml.")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${AMBRELIS_DEBIAN_DIR}/postinst ${AMBRELIS_DEBIAN_DIR}/prerm ${AMBRELIS_DEBIAN_DIR}/postrm
  ${CMAKE_CURRENT_BINARY_DIR}/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
