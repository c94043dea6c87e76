# What the install target puts where, so that a desktop's screen-saver settings can list
# the saver.
include(GNUInstallDirs)

# The screen-saver managers look for their display modes in libexec/xscreensaver; a
# link there runs the installed program. Relative, as Debian wants links within /usr, so
# that it holds for whatever prefix or DESTDIR the install is given. The link is made in
# the build folder and installed as a link.
set(AMORELLA_HACK_DIR ${CMAKE_INSTALL_LIBEXECDIR}/xscreensaver)
cmake_path(RELATIVE_PATH CMAKE_INSTALL_FULL_BINDIR
    BASE_DIRECTORY ${CMAKE_INSTALL_FULL_LIBEXECDIR}/xscreensaver OUTPUT_VARIABLE hack_to_bin)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/hack)
file(CREATE_LINK ${hack_to_bin}/amorella ${CMAKE_BINARY_DIR}/hack/amorella SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/hack/amorella DESTINATION ${AMORELLA_HACK_DIR})

# xsecurelock runs the savers in its helper folder; this one runs the installed program,
# found from the script's own place, so that it too holds for any prefix or DESTDIR.
set(AMORELLA_XSECURELOCK_DIR ${CMAKE_INSTALL_LIBEXECDIR}/xsecurelock)
cmake_path(RELATIVE_PATH CMAKE_INSTALL_FULL_BINDIR
    BASE_DIRECTORY ${CMAKE_INSTALL_FULL_LIBEXECDIR}/xsecurelock
    OUTPUT_VARIABLE XSECURELOCK_TO_BIN)
configure_file(${PROJECT_SOURCE_DIR}/resources/xsecurelock/saver_amorella.in
    ${CMAKE_BINARY_DIR}/xsecurelock/saver_amorella @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                     WORLD_READ WORLD_EXECUTE)
install(PROGRAMS ${CMAKE_BINARY_DIR}/xsecurelock/saver_amorella
    DESTINATION ${AMORELLA_XSECURELOCK_DIR})

# XScreenSaver's settings program reads the description and the options from here.
install(FILES ${PROJECT_SOURCE_DIR}/resources/xscreensaver/amorella.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/xscreensaver/config)

# Desktop entries: the saver for screen-saver settings, the options dialog for menus.
# The saver's entry names the link, as the managers' own entries do.
set(AMORELLA_DESKTOP_DIR ${CMAKE_BINARY_DIR}/desktop)
set(AMORELLA_EXEC ${CMAKE_INSTALL_FULL_BINDIR}/amorella)
set(AMORELLA_HACK ${CMAKE_INSTALL_FULL_LIBEXECDIR}/xscreensaver/amorella)
# Quoted only when the path needs it, so that the entry reads like the managers' own.
set(AMORELLA_HACK_EXEC ${AMORELLA_HACK})
if(AMORELLA_HACK MATCHES "[^-A-Za-z0-9/._+]")
    set(AMORELLA_HACK_EXEC "\"${AMORELLA_HACK}\"")
endif()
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

# The PAM service of the login password, in the system's configuration folder: PAM reads
# only /etc/pam.d. Chosen when installing, so that an install into /usr (the package's, or
# --prefix /usr) puts it in /etc, and any other prefix into its own etc/.
set(AMORELLA_PAM_FILE ${PROJECT_SOURCE_DIR}/resources/pam/amorella)
set(AMORELLA_SYSCONFDIR ${CMAKE_INSTALL_SYSCONFDIR})
install(CODE "
    set(sysconf \"${AMORELLA_SYSCONFDIR}\")
    if(IS_ABSOLUTE \"\${sysconf}\")
        set(pam_dir \"\${sysconf}/pam.d\")
    elseif(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\" OR CMAKE_INSTALL_PREFIX STREQUAL \"/usr/\")
        set(pam_dir /etc/pam.d)
    else()
        set(pam_dir \"\${CMAKE_INSTALL_PREFIX}/\${sysconf}/pam.d\")
    endif()
    file(INSTALL DESTINATION \"\${pam_dir}\" TYPE FILE FILES \"${AMORELLA_PAM_FILE}\")
")

if(AMORELLA_TESTS)
    add_test(NAME install_layout COMMAND ${CMAKE_COMMAND}
        -DBUILD_DIR=${PROJECT_BINARY_DIR} -DPREFIX=${PROJECT_BINARY_DIR}/install-test
        -DBIN_DIR=${CMAKE_INSTALL_BINDIR} -DHACK_DIR=${AMORELLA_HACK_DIR}
        -DXSECURELOCK_DIR=${AMORELLA_XSECURELOCK_DIR}
        -DVERSION=${PROJECT_VERSION} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
        -P ${PROJECT_SOURCE_DIR}/cmake/CheckInstall.cmake)
    set_tests_properties(install_layout PROPERTIES LABELS unit)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/Uninstall.cmake)
