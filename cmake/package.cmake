# The installed game and its Debian package (docs/package.md).
#
#   cmake --install BUILD --prefix /some/prefix   the game under a prefix
#   cpack -G DEB  (in BUILD)                      ridgeline_<version>_<arch>.deb
#
# The executable finds its data as <prefix>/bin/ridgeline -> <prefix>/share/ridgeline,
# so any prefix works, not only /usr.
include(GNUInstallDirs)
# Installing and packing take what is built and build nothing themselves:
# the package holds the game alone, so the tests and benchmarks need not be built.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# The version the game reports, when set before this file, is the package's too.
if(NOT DEFINED RL_VERSION)
  set(RL_VERSION 0.1.0)
endif()

install(TARGETS ridgeline RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# What the game reads at run time; the generators in tools/ stay behind.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/data/ DESTINATION ${CMAKE_INSTALL_DATADIR}/ridgeline)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/ridgeline.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 48 64 128 256)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/icons/ridgeline-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ridgeline.png)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/ridgeline)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ridgeline)
set(CPACK_PACKAGE_VERSION ${RL_VERSION})
set(CPACK_PACKAGE_VENDOR "the Ridgeline developers")
set(CPACK_PACKAGE_CONTACT "the Ridgeline developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "3D military action game: 38 missions in ten places")
set(CPACK_PACKAGE_DESCRIPTION
    "Ridgeline is a single-player 3D military action game made for touch-screen\n"
    "phones and played here with mouse, keyboard or touch: sneak past or fight\n"
    "guards, patrols and hunters, drive the truck, and buy weapons between\n"
    "missions. 'ridgeline --headless' plays a scripted demo without a window.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries come from dpkg-shlibdeps (SDL2, Bullet, Recast/Detour,
# OpenAL, SQLite, assimp, libOpenGL, stb, the C++ runtime); what the game
# opens by name is added by hand: the font its text is drawn in, the link opener.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core, xdg-utils")
# A GL driver for the window (Mesa's covers every GPU it knows and software).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libgl1-mesa-dri")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Packages land in the build folder's packages/, out of the way of the build.
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
include(CPack)

# Packs this build into a temporary folder and checks the package, unpacked
# under a throwaway prefix (packaging/check_package): about 13 s alone, but
# ten times that beside the GL tests, so it runs by itself. Not under the
# sanitizers, whose runtime would be packed with the game.
if(NOT RL_SANITIZE)
  add_test(NAME Package.PacksAndPlaysFromItsPrefix
           COMMAND bash ${CMAKE_SOURCE_DIR}/packaging/check_package --pack ${CMAKE_BINARY_DIR})
  set_tests_properties(Package.PacksAndPlaysFromItsPrefix PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE)
endif()

# Games that ctest starts keep their logs in the build folder, never in the
# state folder of whoever runs the tests (rl_tests does the same for its own).
# Deferred to the end of the top folder, so tests added after this file count.
function(rl_tests_keep_logs_here)
  get_property(tests DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY TESTS)
  foreach(t IN LISTS tests)
    set_property(TEST ${t} APPEND PROPERTY ENVIRONMENT "XDG_STATE_HOME=${CMAKE_BINARY_DIR}/test-state")
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL rl_tests_keep_logs_here)
