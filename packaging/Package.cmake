# The system-wide layout of a packaged build (NORVIK_DATA_HOME=user) and its Debian package:
# the program in bin, its menu entry, icons, AppStream data, manual page and Debian documents
# under share. scripts/package builds it; the data lives in each user's data folder.
include(GNUInstallDirs)
if(WIN32 OR APPLE)
  # Only the Debian package is built so far; elsewhere the program alone is installed.
  install(TARGETS norvik RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  return()
endif()
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(NORVIK_APP_ID org.norvik.Norvik)
set(packaging ${PROJECT_SOURCE_DIR}/packaging)

install(TARGETS norvik RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${packaging}/${NORVIK_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${packaging}/${NORVIK_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${packaging}/icons/norvik.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES ${packaging}/icons/norvik-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME norvik.png)
endforeach()

# Debian wants the changelog and the manual page compressed at the highest level, without a
# time stamp or name in the header, so equal inputs give equal packages.
set(compressed ${CMAKE_CURRENT_BINARY_DIR}/packaging)
add_custom_command(
  OUTPUT ${compressed}/changelog.Debian.gz ${compressed}/norvik.1.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${compressed}
  COMMAND sh -c "gzip -9nc '${packaging}/changelog' > '${compressed}/changelog.Debian.gz'"
  COMMAND sh -c "gzip -9nc '${packaging}/norvik.1' > '${compressed}/norvik.1.gz'"
  DEPENDS ${packaging}/changelog ${packaging}/norvik.1
  VERBATIM)
add_custom_target(norvik_package_documents ALL
                  DEPENDS ${compressed}/changelog.Debian.gz ${compressed}/norvik.1.gz)
install(FILES ${packaging}/copyright ${compressed}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/norvik)
install(FILES ${compressed}/norvik.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME norvik)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The first packaging of this upstream version (0.1-1), not a native Debian package.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Norvik maintainers <maintainers@users.noreply.c-seed-158a46c0.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "password manager with a Chinese interface")
# CPack puts the summary first, as the synopsis.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Norvik keeps the accounts, passwords and notes of several local users, in
categories, each user's entries encrypted with a key that only that user's
password opens (Argon2id and XChaCha20-Poly1305). It copies entries to the
clipboard, finds them by characters or pinyin, generates passwords, and
imports and exports CSV files of other password managers.
.
Each user's data lives in ~/.local/share/Norvik.")
# The libraries come from what the program links (dpkg-shlibdeps); the linker cannot see the
# fonts of the Chinese interface, nor Qt's platform plugins, which libqt6gui6 only recommends, nor
# Qt's own Chinese texts (the standard buttons, the file dialog), which Norvik loads at start.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk, qt6-qpa-plugins, qt6-translations-l10n")
include(CPack)
