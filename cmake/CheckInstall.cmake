# Installs the build into PREFIX, checks that a desktop finds the saver and its icon, and
# uninstalls it again.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${PREFIX} ${PREFIX}-destdir)
# The install rewrites the build's manifest, which the uninstall target reads: keep the
# user's own and give each install here a manifest of its own.
set(manifest ${BUILD_DIR}/install_manifest.txt)
set(test_manifest ${PREFIX}-manifest.txt)
function(install_build kept_manifest)
    if(EXISTS ${manifest})
        file(RENAME ${manifest} ${manifest}.kept)
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E env ${ARGN}
        RESULT_VARIABLE result OUTPUT_QUIET)
    if(EXISTS ${manifest})
        file(RENAME ${manifest} ${kept_manifest})
    endif()
    if(EXISTS ${manifest}.kept)
        file(RENAME ${manifest}.kept ${manifest})
    endif()
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "install failed: ${result}")
    endif()
endfunction()
install_build(${test_manifest} ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX})

function(expect_file path)
    if(NOT EXISTS ${PREFIX}/${path})
        message(FATAL_ERROR "missing ${path}")
    endif()
endfunction()

expect_file(bin/amorella)

# Each entry: its lines as a desktop reads them.
foreach(entry applications/screensavers/amorella.desktop applications/amorella-settings.desktop)
    expect_file(share/${entry})
    file(STRINGS ${PREFIX}/share/${entry} lines)
    list(GET lines 0 first)
    if(NOT first STREQUAL "[Desktop Entry]")
        message(FATAL_ERROR "${entry}: first line is '${first}'")
    endif()
    foreach(wanted "Type=Application" "Icon=amorella")
        if(NOT wanted IN_LIST lines)
            message(FATAL_ERROR "${entry}: no line '${wanted}'")
        endif()
    endforeach()
    list(FILTER lines INCLUDE REGEX "^Exec=")
    set(exec_${entry} "${lines}")
endforeach()
if(NOT exec_applications/amorella-settings.desktop MATCHES "^Exec=\"/[^\"]*/amorella\"$")
    message(FATAL_ERROR "settings entry: ${exec_applications/amorella-settings.desktop}")
endif()
file(STRINGS ${PREFIX}/share/applications/screensavers/amorella.desktop saver_lines)
if(NOT "Categories=Screensaver;" IN_LIST saver_lines)
    message(FATAL_ERROR "saver entry is not in the Screensaver category")
endif()
# MATE's and Xfce's saver settings list only entries shown in their desktops.
if(NOT "OnlyShowIn=MATE;XFCE;" IN_LIST saver_lines OR "NoDisplay=true" IN_LIST saver_lines)
    message(FATAL_ERROR "saver entry is hidden from MATE and Xfce")
endif()
# The managers run the saver through its link in their folder, with --root, and start
# it with no startup notice (else the pointer shows a busy cue while it runs).
set(saver_tryexec "${saver_lines}")
list(FILTER saver_tryexec INCLUDE REGEX "^TryExec=")
string(REGEX REPLACE "^TryExec=" "" saver_tryexec "${saver_tryexec}")
if(NOT saver_tryexec MATCHES "^/.*/xscreensaver/amorella$")
    message(FATAL_ERROR "saver entry: TryExec is '${saver_tryexec}', not the managers' link")
endif()
set(saver_exec "${exec_applications/screensavers/amorella.desktop}")
if(NOT saver_exec STREQUAL "Exec=${saver_tryexec} --root"
   AND NOT saver_exec STREQUAL "Exec=\"${saver_tryexec}\" --root")
    message(FATAL_ERROR "saver entry: '${saver_exec}' does not run ${saver_tryexec} --root")
endif()
foreach(wanted "StartupNotify=false" "Terminal=false")
    if(NOT wanted IN_LIST saver_lines)
        message(FATAL_ERROR "saver entry: no line '${wanted}'")
    endif()
endforeach()
find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
if(NOT DESKTOP_FILE_VALIDATE)
    message(FATAL_ERROR "desktop-file-validate not found (package desktop-file-utils)")
endif()
execute_process(COMMAND ${DESKTOP_FILE_VALIDATE}
    ${PREFIX}/share/applications/screensavers/amorella.desktop
    ${PREFIX}/share/applications/amorella-settings.desktop
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "desktop-file-validate failed:\n${output}")
endif()

# The link the managers run, relative so that it holds under any prefix or DESTDIR: from
# the test prefix and from a DESTDIR install into /usr it reaches the binary installed
# beside it.
function(expect_hack_link root)
    set(link ${root}/${HACK_DIR}/amorella)
    if(NOT IS_SYMLINK ${link})
        message(FATAL_ERROR "${link} is not a link")
    endif()
    file(READ_SYMLINK ${link} target)
    if(IS_ABSOLUTE "${target}")
        message(FATAL_ERROR "${link} points to the absolute path ${target}")
    endif()
    file(REAL_PATH ${link} resolved)
    file(REAL_PATH ${root}/${BIN_DIR}/amorella binary)
    if(NOT resolved STREQUAL binary OR NOT EXISTS ${binary})
        message(FATAL_ERROR "${link} -> ${target} reaches ${resolved}, not ${binary}")
    endif()
endfunction()
# xsecurelock's saver, an executable script in its helper folder: run from there, and
# through a link in another folder (as xsecurelock's own helper folder may hold it), it
# starts the program installed beside it, which says here that it has no display.
function(expect_xsecurelock_saver root)
    set(script ${root}/${XSECURELOCK_DIR}/saver_amorella)
    file(CREATE_LINK ${script} ${root}/saver_amorella-link SYMBOLIC)
    foreach(run ${script} ${root}/saver_amorella-link)
        execute_process(COMMAND env -u DISPLAY ${run} RESULT_VARIABLE result
            OUTPUT_VARIABLE output ERROR_VARIABLE output)
        if(NOT result EQUAL 1 OR NOT output MATCHES "^amorella: cannot connect to the X display")
            message(FATAL_ERROR "${run} did not run the program: ${result} ${output}")
        endif()
    endforeach()
    file(REMOVE ${root}/saver_amorella-link)
endfunction()

expect_hack_link(${PREFIX})
expect_xsecurelock_saver(${PREFIX})
install_build(${PREFIX}-destdir.txt DESTDIR=${PREFIX}-destdir
    ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr)
expect_hack_link(${PREFIX}-destdir/usr)
expect_xsecurelock_saver(${PREFIX}-destdir/usr)
file(REMOVE_RECURSE ${PREFIX}-destdir ${PREFIX}-destdir.txt)

# XScreenSaver's settings program reads the description and options from here; a file it
# cannot parse leaves it with none.
expect_file(share/xscreensaver/config/amorella.xml)
find_program(XMLLINT xmllint)
if(NOT XMLLINT)
    message(FATAL_ERROR "xmllint not found (package libxml2-utils)")
endif()
execute_process(COMMAND ${XMLLINT} --noout ${PREFIX}/share/xscreensaver/config/amorella.xml
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "amorella.xml is not well-formed:\n${output}")
endif()

# Each PNG holds the size its folder names (width and height of the IHDR chunk).
foreach(size 16 32 48 64 128 256)
    set(png ${PREFIX}/share/icons/hicolor/${size}x${size}/apps/amorella.png)
    expect_file(share/icons/hicolor/${size}x${size}/apps/amorella.png)
    file(READ ${png} header LIMIT 24 HEX)
    string(SUBSTRING "${header}" 0 16 signature)
    string(SUBSTRING "${header}" 32 16 dimensions)
    math(EXPR expected "${size}" OUTPUT_FORMAT HEXADECIMAL)
    string(TOLOWER "${expected}" expected)
    string(REGEX REPLACE "^0x" "" expected "${expected}")
    string(LENGTH "${expected}" length)
    while(length LESS 8)
        string(PREPEND expected "0")
        math(EXPR length "${length} + 1")
    endwhile()
    if(NOT signature STREQUAL "89504e470d0a1a0a" OR NOT dimensions STREQUAL "${expected}${expected}")
        message(FATAL_ERROR "${png}: not a ${size}x${size} PNG (${header})")
    endif()
endforeach()
expect_file(share/icons/hicolor/scalable/apps/amorella.svg)

# Uninstalling removes every installed file, and of the folders only those named after
# the program: shared ones stay, even empty, and so do other programs' files, among them
# another saver beside the link and its description.
file(WRITE ${PREFIX}/share/applications/screensavers/other.desktop "")
file(WRITE ${PREFIX}/${HACK_DIR}/other "")
file(WRITE ${PREFIX}/share/xscreensaver/config/other.xml "")
file(WRITE ${PREFIX}/share/amorella/scenes/extra.txt "")
file(APPEND ${test_manifest} "\n${PREFIX}/share/amorella/scenes/extra.txt")
execute_process(COMMAND ${CMAKE_COMMAND} -DMANIFEST=${test_manifest} -DNAME=amorella
    -P ${CMAKE_CURRENT_LIST_DIR}/Uninstall.cmake
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "uninstall failed:\n${output}")
endif()
if(IS_SYMLINK ${PREFIX}/${HACK_DIR}/amorella)
    message(FATAL_ERROR "after uninstalling, the link ${HACK_DIR}/amorella is left")
endif()
file(GLOB_RECURSE left RELATIVE ${PREFIX} ${PREFIX}/*)
list(SORT left)
set(others ${HACK_DIR}/other share/applications/screensavers/other.desktop
    share/xscreensaver/config/other.xml)
list(SORT others)
if(NOT left STREQUAL others)
    message(FATAL_ERROR "after uninstalling, files left: '${left}'")
endif()
if(EXISTS ${PREFIX}/share/amorella OR NOT IS_DIRECTORY ${PREFIX}/bin
   OR NOT IS_DIRECTORY ${PREFIX}/share/icons/hicolor/16x16/apps)
    message(FATAL_ERROR "uninstall removed the wrong folders")
endif()
