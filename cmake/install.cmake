# Installing the programs as a desktop program is installed, and the Debian package (CPack):
# the programs, the desktop entry, the icon in the hicolor theme, the AppStream metainfo, the
# manual pages, the copyright and the Debian changelog. Included from the top-level
# CMakeLists.txt after every target is defined. The files it installs live in dist/.

# A build instrumented for libFuzzer is for fuzzing only: nothing to install or package.
if(LUMAVEX_FUZZ)
  return()
endif()

include(GNUInstallDirs)

# The date of the release PROJECT_VERSION; the metainfo, the manual pages and the Debian
# changelog carry it.
set(LUMAVEX_RELEASE_DATE "2026-12-13")
# The Debian revision of the package: lumavex_<version>-<revision>_<architecture>.deb.
set(LUMAVEX_DEB_RELEASE 1)

set(LUMAVEX_HOMEPAGE "https://lumavex.example.org/" CACHE STRING
  "The project's home page: the metainfo's and the package's homepage, the screenshot's base")
set(LUMAVEX_MAINTAINER "Lumavex maintainers <maintainers@lumavex.example.org>" CACHE STRING
  "The Debian package's maintainer: name <address>")
# AppStream wants a reverse-DNS id for a desktop program; it is the home page's host turned round.
set(LUMAVEX_APP_ID "org.example.lumavex" CACHE STRING "AppStream component id (reverse DNS)")
# AppStream takes a screenshot only as an http(s) address; the file is docs/main-window.png.
set(LUMAVEX_SCREENSHOT_URL "${LUMAVEX_HOMEPAGE}docs/main-window.png")

set(LUMAVEX_DIST_SOURCE ${PROJECT_SOURCE_DIR}/dist)
set(LUMAVEX_DIST_BINARY ${PROJECT_BINARY_DIR}/dist)

# Directories the install creates are 0755 whatever the umask (lintian checks the package's).
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The release date as the seconds since 1970 (help2man writes it into the pages it makes,
# through SOURCE_DATE_EPOCH, instead of the day of the build) and in the form of a Debian
# changelog's trailer line.
execute_process(COMMAND date -u -d "${LUMAVEX_RELEASE_DATE}" +%s
  OUTPUT_VARIABLE LUMAVEX_RELEASE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND date -u -R -d "${LUMAVEX_RELEASE_DATE}"
  OUTPUT_VARIABLE LUMAVEX_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

find_program(LUMAVEX_GZIP gzip REQUIRED)
find_program(LUMAVEX_HELP2MAN help2man)
find_program(LUMAVEX_PERL perl)  # help2man's own language; makes the commands' section
set(lumavex_man_pages_made ON)
if(NOT LUMAVEX_HELP2MAN OR NOT LUMAVEX_PERL)
  message(WARNING "help2man or perl was not found: the manual pages of lumavex and lumavex-cli "
                  "are not made or installed (scripts/setup.sh installs help2man)")
  set(lumavex_man_pages_made OFF)
endif()

set(lumavex_dist_outputs)

# A gzipped copy of FILE beside it (FILE.gz), without a name or time stamp inside, so that the
# same input always gives the same bytes.
function(lumavex_gzip file)
  add_custom_command(OUTPUT ${file}.gz
    COMMAND ${LUMAVEX_GZIP} -9 -n -k -f ${file}
    DEPENDS ${file}
    VERBATIM)
  set(lumavex_dist_outputs ${lumavex_dist_outputs} ${file}.gz PARENT_SCOPE)
endfunction()

# A manual page made by help2man from the --help and --version of TARGET, with the sections
# of dist/man/TARGET.h2m added; installed gzipped. With COMMANDS, a COMMANDS section is added,
# made from the --help of each of TARGET's commands. The UTF-8 locale keeps the Chinese words
# of the added sections (help2man's default C locale turns each of their bytes into "?").
function(lumavex_help2man target name_line)
  cmake_parse_arguments(PARSE_ARGV 2 arg "COMMANDS" "" "")
  set(page ${LUMAVEX_DIST_BINARY}/man/${target}.1)
  set(includes --include=${LUMAVEX_DIST_SOURCE}/man/${target}.h2m)
  set(make_commands)
  set(commands_depends)
  if(arg_COMMANDS)
    set(commands ${LUMAVEX_DIST_BINARY}/man/${target}-commands.h2m)
    list(APPEND includes --include=${commands})
    set(make_commands COMMAND ${LUMAVEX_PERL} ${LUMAVEX_DIST_SOURCE}/man/commands_h2m.pl $<TARGET_FILE:${target}> ${commands})
    set(commands_depends ${LUMAVEX_DIST_SOURCE}/man/commands_h2m.pl)
  endif()
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${LUMAVEX_DIST_BINARY}/man
    ${make_commands}
    COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY SOURCE_DATE_EPOCH=${LUMAVEX_RELEASE_EPOCH}
            ${LUMAVEX_HELP2MAN} --locale=C.UTF-8 --no-info --section=1 --name=${name_line}
            ${includes} --output=${page} $<TARGET_FILE:${target}>
    DEPENDS ${target} ${LUMAVEX_DIST_SOURCE}/man/${target}.h2m ${commands_depends}
    COMMENT "Making the manual page of ${target} with help2man"
    VERBATIM)
  lumavex_gzip(${page})
  set(lumavex_dist_outputs ${lumavex_dist_outputs} PARENT_SCOPE)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

# The programs.
foreach(program lumavex lumavex-cli lumavex-demo-site)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# The command-line program's manual page.
if(lumavex_man_pages_made)
  lumavex_help2man(lumavex-cli "browse a Chinese web-novel catalogue site and download novels from a terminal" COMMANDS)
endif()

# The demo catalogue site's manual page, written by hand (it has no --help).
if(TARGET lumavex-demo-site)
  configure_file(${LUMAVEX_DIST_SOURCE}/man/lumavex-demo-site.1.in ${LUMAVEX_DIST_BINARY}/man/lumavex-demo-site.1 @ONLY)
  lumavex_gzip(${LUMAVEX_DIST_BINARY}/man/lumavex-demo-site.1)
  install(FILES ${LUMAVEX_DIST_BINARY}/man/lumavex-demo-site.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# The window program: its manual page, menu entry, icon and AppStream metainfo.
if(TARGET lumavex)
  if(lumavex_man_pages_made)
    lumavex_help2man(lumavex "browse a Chinese web-novel catalogue site, see covers and download novels")
  endif()

  install(FILES ${LUMAVEX_DIST_SOURCE}/lumavex.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

  configure_file(${LUMAVEX_DIST_SOURCE}/lumavex.metainfo.xml.in
    ${LUMAVEX_DIST_BINARY}/${LUMAVEX_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${LUMAVEX_DIST_BINARY}/${LUMAVEX_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

  # The icon files, drawn at build time by the routine that draws the window icon. The tool
  # paints on images only, so it needs no display and no Qt platform plugin.
  add_executable(export_app_icon ${LUMAVEX_DIST_SOURCE}/icon/export_app_icon.cpp)
  target_link_libraries(export_app_icon PRIVATE
    lumavex_gui        # paint_app_icon: the icon's drawing
    lumavex_warnings
    Qt6::Gui           # QImage, QPainter, the PNG writer
  )
  set(icon_sizes 16 32 48 64 128 256)
  set(icon_root ${LUMAVEX_DIST_BINARY}/icons/hicolor)
  set(icon_files ${icon_root}/scalable/apps/lumavex.svg)
  foreach(size IN LISTS icon_sizes)
    list(APPEND icon_files ${icon_root}/${size}x${size}/apps/lumavex.png)
    install(FILES ${icon_root}/${size}x${size}/apps/lumavex.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  install(FILES ${icon_root}/scalable/apps/lumavex.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  add_custom_command(OUTPUT ${icon_files}
    COMMAND export_app_icon ${icon_root} ${icon_sizes}
    DEPENDS export_app_icon
    COMMENT "Drawing the icon files"
    VERBATIM)
  list(APPEND lumavex_dist_outputs ${icon_files})
endif()

# The copyright and the Debian changelog, which every Debian package carries in its doc folder.
# They are installed by every install, so that `cmake --install` and the package hold the same files.
configure_file(${LUMAVEX_DIST_SOURCE}/debian/changelog.in ${LUMAVEX_DIST_BINARY}/debian/changelog.Debian @ONLY)
lumavex_gzip(${LUMAVEX_DIST_BINARY}/debian/changelog.Debian)
install(FILES ${LUMAVEX_DIST_SOURCE}/debian/copyright ${LUMAVEX_DIST_BINARY}/debian/changelog.Debian.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
# lintian's overrides for the package, each with its reason.
install(FILES ${LUMAVEX_DIST_SOURCE}/debian/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME lumavex)

# A sanitized build is the tests': it draws the icons and writes the manual pages only when
# asked (`--target lumavex_dist_files`); the package's build always does.
if(LUMAVEX_SANITIZE)
  add_custom_target(lumavex_dist_files DEPENDS ${lumavex_dist_outputs})
  if(TARGET export_app_icon)
    set_target_properties(export_app_icon PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
else()
  add_custom_target(lumavex_dist_files ALL DEPENDS ${lumavex_dist_outputs})
endif()

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumavex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tavrel")
set(CPACK_PACKAGE_CONTACT "${LUMAVEX_MAINTAINER}")
set(CPACK_PACKAGE_HOMEPAGE_URL "${LUMAVEX_HOMEPAGE}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "browser and downloader for a Chinese web-novel catalogue site")
# Lines of at most 80 characters, as Debian's control file wants them; CPack indents them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Lumavex lists the novels of a novel-sharing web site by category and page or by\n"
  "keyword, with their title, author, size, publisher and publication time, shows\n"
  "a novel's cover, and downloads its archive into a folder with a progress bar,\n"
  "continuing a download that was cut off. At start-up it tells when a newer\n"
  "release is out. The interface is in Chinese.\n"
  "\n"
  "The package holds the window program lumavex, the command-line program\n"
  "lumavex-cli, and lumavex-demo-site, a demo catalogue site on loopback to try\n"
  "both against.")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${LUMAVEX_DEB_RELEASE})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The library dependencies come from dpkg-shlibdeps; what follows are the ones it cannot see.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(TARGET lumavex)
  # Qt's platform plugins (xcb, wayland), without which the windows cannot open; libqt6gui6
  # only recommends them.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
  # Chinese glyphs for the all-Chinese interface; xdg-open for opening the version page.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk, xdg-utils")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
