# The layers of src/, lowest first: for each folder, the other folders its files may
# include. The include check (CheckLayers.cmake, a test) holds the sources to it, and each
# folder's library links the libraries of the same folders (amorella_layer below), so that
# the two cannot drift apart. "." is src/ itself (main.cpp).
set(AMORELLA_LAYERS
    core
    platform/base platform/files platform/loop platform/pixels platform/x11 platform/lock
    platform/dialogkit
    password/codec settings msgbox password weblink options shell engine
    keeper .)

set(AMORELLA_PLATFORM
    platform/base platform/files platform/loop platform/pixels platform/x11 platform/lock
    platform/dialogkit)

set(LAYER_USES_core "")
set(LAYER_USES_platform/base core)
set(LAYER_USES_platform/files core platform/base)
set(LAYER_USES_platform/loop core platform/base)
set(LAYER_USES_platform/pixels core platform/base platform/loop)
set(LAYER_USES_platform/x11 core platform/base platform/loop platform/pixels)
set(LAYER_USES_platform/lock core platform/base platform/loop platform/pixels platform/x11)
set(LAYER_USES_platform/dialogkit core platform/base platform/x11)
set(LAYER_USES_password/codec core platform/base)
set(LAYER_USES_settings core platform/base platform/files password/codec)
set(LAYER_USES_msgbox core ${AMORELLA_PLATFORM})
set(LAYER_USES_password core ${AMORELLA_PLATFORM} password/codec settings msgbox)
set(LAYER_USES_weblink core ${AMORELLA_PLATFORM} settings msgbox)
set(LAYER_USES_options core ${AMORELLA_PLATFORM} password/codec settings msgbox password weblink)
set(LAYER_USES_shell core ${AMORELLA_PLATFORM} password/codec settings msgbox password options)
set(LAYER_USES_engine core ${AMORELLA_PLATFORM} settings msgbox weblink shell)
# The lock keeper is a program of its own (xcb only): it shares constants, nothing else.
set(LAYER_USES_keeper core)
set(LAYER_USES_. engine)

# Each folder uses only folders listed before it, so that neither the includes nor the
# links can go round in a circle.
set(seen "")
foreach(folder IN LISTS AMORELLA_LAYERS)
    foreach(used IN LISTS LAYER_USES_${folder})
        if(NOT used IN_LIST seen)
            message(FATAL_ERROR "cmake/Layers.cmake: ${folder} uses ${used}, not below it")
        endif()
    endforeach()
    list(APPEND seen ${folder})
endforeach()
unset(seen)

# Gives target (the library of folder) the source root for its includes and links it to
# the libraries of the folders it may use.
function(amorella_layer target folder)
    if(NOT folder IN_LIST AMORELLA_LAYERS)
        message(FATAL_ERROR "${folder} is not in cmake/Layers.cmake")
    endif()
    set(libraries)
    foreach(used IN LISTS LAYER_USES_${folder})
        string(REPLACE "/" "_" name "${used}")
        list(APPEND libraries amorella_${name})
    endforeach()
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${libraries})
endfunction()
