# Installation and the Debian package. Included at the end of the top-level
# CMakeLists.txt, once every program target exists.
include(GNUInstallDirs)

set(VELMAR_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

install(TARGETS velmar4-dbtest-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The man pages, compressed as Debian wants them; gzip -n keeps the build reproducible.
find_program(GZIP_EXECUTABLE gzip REQUIRED)
function(velmar_man_page name)
    set(page ${CMAKE_CURRENT_BINARY_DIR}/packaging/${name}.1)
    configure_file(${VELMAR_PACKAGING_DIR}/${name}.1 ${page} @ONLY)
    add_custom_command(OUTPUT ${page}.gz COMMAND ${GZIP_EXECUTABLE} -9nf -k ${page}
                       DEPENDS ${page} COMMENT "Compressing the man page of ${name}")
    add_custom_target(${name}_manpage ALL DEPENDS ${page}.gz)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
velmar_man_page(velmar4-dbtest-cli)
install(FILES ${VELMAR_PACKAGING_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The wizard with its menu entry and icon; the desktop pieces come only with it.
if(TARGET velmar4-dbtest)
    install(TARGETS velmar4-dbtest RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    velmar_man_page(velmar4-dbtest)
    install(FILES ${VELMAR_PACKAGING_DIR}/velmar4-dbtest.desktop
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
    foreach(size 16 24 32 48 64 128 256)
        install(FILES ${PROJECT_SOURCE_DIR}/resources/mainicon/mainicon-${size}.png
                DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}x${size}/apps
                RENAME velmar4-dbtest.png)
    endforeach()
    install(FILES ${PROJECT_SOURCE_DIR}/resources/svg/mainicon.svg
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps
            RENAME velmar4-dbtest.svg)
endif()

# cpack -G DEB: dpkg-shlibdeps declares the libraries (Qt 6, unixODBC); the
# drivers are recommended, since a machine needs only those of its servers.
set(VELMAR_PACKAGE_MAINTAINER "Velmar 4 developers <velmar4-dbtest@localhost>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmar4-dbtest)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Velmar 4")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "tests whether an ODBC database can host Velmar 4")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VELMAR_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's own dialogs (the report's save dialog) in Czech, like the rest.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "odbc-mariadb, odbc-postgresql, tdsodbc")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "unixodbc")
# The summary above is the synopsis; CPack indents these lines and marks the
# empty one as a paragraph break.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Before Velmar 4 is installed, an administrator runs this wizard (Czech user
interface) to learn whether a MySQL/MariaDB, PostgreSQL or MS SQL Server
database behind an ODBC data source meets its requirements. It lists the
data sources, logs in and runs an 18-step automatic test on a scratch table.

velmar4-dbtest-cli runs the same test without a display.")
include(CPack)
