# The web link's addresses, its D-Bus use, and what the install target puts where, so that
# a desktop's screen-saver settings can list the saver.
include(GNUInstallDirs)

set(AMORELLA_SITE_URL "http://www.example.com/amorella" CACHE STRING
    "The maker's web address the program opens, without a trailing slash")
set(AMORELLA_CONTACT_EMAIL "amorella@example.com" CACHE STRING
    "The maker's e-mail address the About box shows")
set_property(SOURCE ${PROJECT_SOURCE_DIR}/src/weblink/WebLink.cpp
    TARGET_DIRECTORY amorella_core APPEND PROPERTY COMPILE_DEFINITIONS
    AMORELLA_SITE_URL="${AMORELLA_SITE_URL}" AMORELLA_CONTACT_EMAIL="${AMORELLA_CONTACT_EMAIL}")

find_package(Qt6 REQUIRED COMPONENTS DBus)
target_link_libraries(amorella_core PUBLIC Qt6::DBus)

# Desktop entries: the saver for screen-saver settings, the options dialog for menus.
set(AMORELLA_DESKTOP_DIR ${CMAKE_BINARY_DIR}/desktop)
set(AMORELLA_EXEC ${CMAKE_INSTALL_FULL_BINDIR}/amorella)
configure_file(${PROJECT_SOURCE_DIR}/resources/desktop/amorella.desktop.in
    ${AMORELLA_DESKTOP_DIR}/screensavers/amorella.desktop @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/resources/desktop/amorella-settings.desktop.in
    ${AMORELLA_DESKTOP_DIR}/amorella-settings.desktop @ONLY)
install(FILES ${AMORELLA_DESKTOP_DIR}/screensavers/amorella.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications/screensavers)
install(FILES ${AMORELLA_DESKTOP_DIR}/amorella-settings.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The heart, drawn at build time at each size the program's icon set has.
foreach(size 16 32 48 64 128 256)
    install(FILES ${PROJECT_BINARY_DIR}/resources/pictures/icon-${size}.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
        RENAME amorella.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/heart.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME amorella.svg)

if(AMORELLA_TESTS)
    add_test(NAME install_layout COMMAND ${CMAKE_COMMAND}
        -DBUILD_DIR=${PROJECT_BINARY_DIR} -DPREFIX=${PROJECT_BINARY_DIR}/install-test
        -P ${PROJECT_SOURCE_DIR}/cmake/CheckInstall.cmake)
endif()
