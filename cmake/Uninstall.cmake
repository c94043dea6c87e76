# `cmake --build <build> --target uninstall` removes the files the last `cmake --install`
# of that build folder wrote, as its install_manifest.txt lists them. Included, it adds
# the target; run with -P, it does the removing (MANIFEST: the list, NAME: the program's).
if(NOT CMAKE_SCRIPT_MODE_FILE)
    add_custom_target(uninstall
        COMMAND ${CMAKE_COMMAND} -DMANIFEST=${PROJECT_BINARY_DIR}/install_manifest.txt
            -DNAME=${PROJECT_NAME} -P ${CMAKE_CURRENT_LIST_FILE}
        COMMENT "Removing the installed files"
        VERBATIM)
    return()
endif()

cmake_minimum_required(VERSION 3.25)
if(NOT NAME)
    message(FATAL_ERROR "NAME is not set")
endif()
if(NOT EXISTS "${MANIFEST}")
    message(FATAL_ERROR "${MANIFEST} not found: nothing was installed from this build folder")
endif()

file(STRINGS "${MANIFEST}" files)
if(NOT files)
    message(STATUS "${MANIFEST} lists no files")
    return()
endif()
set(folders)
foreach(file IN LISTS files)
    if(IS_SYMLINK "${file}" OR (EXISTS "${file}" AND NOT IS_DIRECTORY "${file}"))
        message(STATUS "Removing ${file}")
        file(REMOVE "${file}")
        if(IS_SYMLINK "${file}" OR EXISTS "${file}")
            message(FATAL_ERROR "could not remove ${file}")
        endif()
    else()
        message(STATUS "Not there: ${file}")
    endif()
    get_filename_component(folder "${file}" DIRECTORY)
    list(APPEND folders "${folder}")
endforeach()
list(REMOVE_DUPLICATES folders)

# The deepest folder above every file: the prefix, as bin/ and share/ part right below
# it.
list(GET folders 0 root)
foreach(folder IN LISTS folders)
    string(FIND "${folder}/" "${root}/" at)
    while(NOT at EQUAL 0 AND NOT root STREQUAL "/" AND NOT root STREQUAL "")
        get_filename_component(root "${root}" DIRECTORY)
        string(FIND "${folder}/" "${root}/" at)
    endwhile()
endforeach()

# Below it, only folders named after the program, and those inside them, are ours: bin/,
# the menu and saver folders, the screen-saver managers' libexec/xscreensaver and
# share/xscreensaver, and the icon theme are shared, so they stay even when empty.
# Deepest first; rmdir leaves any folder that still holds something.
list(SORT folders)
list(REVERSE folders)
string(LENGTH "${root}" root_length)
foreach(folder IN LISTS folders)
    string(SUBSTRING "${folder}" ${root_length} -1 below)
    while(below MATCHES "(^|/)${NAME}(/|$)" AND IS_DIRECTORY "${root}${below}")
        execute_process(COMMAND rmdir "${root}${below}" RESULT_VARIABLE kept ERROR_QUIET)
        if(NOT kept EQUAL 0)
            break()
        endif()
        message(STATUS "Removed the empty folder ${root}${below}")
        get_filename_component(below "${below}" DIRECTORY)
    endwhile()
endforeach()
