# One CTest entry per Qt Test function and data row, as gtest_discover_tests does for
# gtest: with one entry per binary, `ctest -R` cannot pick a case and `--rerun-failed`
# reruns the whole binary. The list comes from the binary itself (`-datatags`) when ctest
# starts, and again whenever the binary is newer than the list, so nobody keeps it by hand.
#
#   qttest_discover(<target>
#       [ENVIRONMENT <var=value>...]   # for the discovery run and for every entry
#       [PROPERTIES <name> <value>...] # test properties; values without ";"
#       [DISCOVERY_TIMEOUT <seconds>])
#
# Entries are named <Class>.<function> and <Class>.<function>:<tag>; the part after the
# class is what the binary takes on its command line to run that one case. A case that
# calls QSKIP shows as skipped.

# ctest includes this file with no policies of its own set.
cmake_policy(VERSION 3.20)

set(_QTTEST_DISCOVER_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")

function(qttest_discover target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "DISCOVERY_TIMEOUT" "ENVIRONMENT;PROPERTIES")
    if(NOT arg_DISCOVERY_TIMEOUT)
        set(arg_DISCOVERY_TIMEOUT 60)
    endif()
    set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}")
    set(tests_file "${base}_tests.cmake")
    set(include_file "${base}_include.cmake")
    string(CONCAT content
        "if(EXISTS \"$<TARGET_FILE:${target}>\")\n"
        "  if(NOT EXISTS \"${tests_file}\" OR\n"
        "     NOT \"${tests_file}\" IS_NEWER_THAN \"$<TARGET_FILE:${target}>\" OR\n"
        "     NOT \"${tests_file}\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\" OR\n"
        "     NOT \"${tests_file}\" IS_NEWER_THAN \"${_QTTEST_DISCOVER_SCRIPT}\")\n"
        "    include(\"${_QTTEST_DISCOVER_SCRIPT}\")\n"
        "    _qttest_write_tests(\n"
        "      TARGET [==[${target}]==]\n"
        "      EXECUTABLE [==[$<TARGET_FILE:${target}>]==]\n"
        "      CMAKE [==[${CMAKE_COMMAND}]==]\n"
        "      OUTPUT [==[${tests_file}]==]\n"
        "      DISCOVERY_TIMEOUT [==[${arg_DISCOVERY_TIMEOUT}]==]\n"
        "      TEST_ENVIRONMENT [==[${arg_ENVIRONMENT}]==]\n"
        "      TEST_PROPERTIES [==[${arg_PROPERTIES}]==])\n"
        "  endif()\n"
        "  include(\"${tests_file}\")\n"
        "else()\n"
        "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
        "endif()\n")
    file(GENERATE OUTPUT "${include_file}" CONTENT "${content}")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# A bracket argument that nothing in the text can close early.
function(_qttest_quote text out)
    set(equals "=")
    while(text MATCHES "]${equals}]")
        string(APPEND equals "=")
    endwhile()
    set(${out} "[${equals}[${text}]${equals}]" PARENT_SCOPE)
endfunction()

# Runs at ctest time: asks the binary for its cases and writes one entry each.
function(_qttest_write_tests)
    # Not PARSE_ARGV: the lists come as one argument each and are split here.
    cmake_parse_arguments(arg "" "TARGET;EXECUTABLE;CMAKE;OUTPUT;DISCOVERY_TIMEOUT"
        "TEST_ENVIRONMENT;TEST_PROPERTIES" ${ARGN})
    execute_process(
        COMMAND "${arg_CMAKE}" -E env ${arg_TEST_ENVIRONMENT} "${arg_EXECUTABLE}" -datatags
        OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE result
        TIMEOUT ${arg_DISCOVERY_TIMEOUT})
    if(output MATCHES ";")
        set(result "a tag with a semicolon, which a CMake list cannot hold")
        set(output "")
    endif()
    string(REPLACE "\n" ";" lines "${output}")
    set(script "")
    set(names "")
    foreach(line IN LISTS lines)
        if(NOT line MATCHES "^([A-Za-z_][A-Za-z0-9_]*) ([A-Za-z_][A-Za-z0-9_]*)( (.*))?$")
            continue()
        endif()
        set(class "${CMAKE_MATCH_1}")
        set(selector "${CMAKE_MATCH_2}")
        if(NOT "${CMAKE_MATCH_3}" STREQUAL "")
            string(APPEND selector ":${CMAKE_MATCH_4}")
        endif()
        if(selector MATCHES " __global__ ")
            set(result "global data tags (initTestCase_data), which this list does not name")
            break()
        endif()
        set(name "${class}.${selector}")
        if(name IN_LIST names)
            set(result "two cases named ${name}")
            break()
        endif()
        list(APPEND names "${name}")
        _qttest_quote("${name}" qname)
        _qttest_quote("${arg_EXECUTABLE}" qexe)
        _qttest_quote("${selector}" qselector)
        string(APPEND script "add_test(${qname} ${qexe} ${qselector})\n")
        set(properties "")
        if(arg_TEST_ENVIRONMENT)
            _qttest_quote("${arg_TEST_ENVIRONMENT}" qenv)
            string(APPEND properties " ENVIRONMENT ${qenv}")
        endif()
        foreach(value IN LISTS arg_TEST_PROPERTIES)
            _qttest_quote("${value}" qvalue)
            string(APPEND properties " ${qvalue}")
        endforeach()
        string(APPEND script "set_tests_properties(${qname} PROPERTIES${properties}"
            " SKIP_REGULAR_EXPRESSION [==[SKIP   : ${class}::]==])\n")
    endforeach()
    if(NOT result EQUAL 0 OR NOT names)
        # A binary that cannot list its cases is a failed entry, not a quiet gap; the
        # list removes itself, so that the next ctest asks again.
        message(WARNING "${arg_TARGET}: no cases found (${result})\n${errors}")
        _qttest_quote("${arg_OUTPUT}" qoutput)
        string(CONCAT script "add_test(${arg_TARGET}_NOT_DISCOVERED ${arg_TARGET}_NOT_DISCOVERED)\n"
            "file(REMOVE ${qoutput})\n")
    endif()
    file(WRITE "${arg_OUTPUT}" "${script}")
endfunction()
