# What the install target puts where, so that a desktop's screen-saver settings can list
# the saver.
include(GNUInstallDirs)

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

install(FILES ${PROJECT_SOURCE_DIR}/resources/man/amorella.1
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

if(AMORELLA_TESTS)
    add_test(NAME install_layout COMMAND ${CMAKE_COMMAND}
        -DBUILD_DIR=${PROJECT_BINARY_DIR} -DPREFIX=${PROJECT_BINARY_DIR}/install-test
        -P ${PROJECT_SOURCE_DIR}/cmake/CheckInstall.cmake)
    set_tests_properties(install_layout PROPERTIES LABELS unit)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/Uninstall.cmake)
