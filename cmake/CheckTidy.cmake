# Fails when clang-tidy (with the project's .clang-tidy) finds anything in a file of src/:
# run as a test on the build's compile_commands.json, one clang-tidy a job at once.
# Generated sources (moc's, the resources') live in the build folder and are left out;
# so is tests/, which takes twice as long as src/ and where the checks found only nits.
find_program(RUN_CLANG_TIDY NAMES run-clang-tidy run-clang-tidy-14 REQUIRED)
find_program(CLANG_TIDY NAMES clang-tidy clang-tidy-14 REQUIRED)
if(DEFINED ENV{AMORELLA_JOBS})
    set(jobs $ENV{AMORELLA_JOBS})
else()
    cmake_host_system_information(RESULT jobs QUERY NUMBER_OF_LOGICAL_CORES)
endif()

# A file that passed before, as it is now, is passed over (cmake/tidy-cached): a cold run
# takes minutes, one after a small change seconds. The key takes in the clang-tidy, its
# configuration and the helper itself.
execute_process(COMMAND ${CLANG_TIDY} --version OUTPUT_VARIABLE salt)
file(GLOB_RECURSE configs ${SOURCE_DIR}/.clang-tidy ${SOURCE_DIR}/src/.clang-tidy)
foreach(file ${configs} ${SOURCE_DIR}/cmake/tidy-cached)
    file(SHA256 ${file} hash)
    string(APPEND salt "${file} ${hash}\n")
endforeach()
set(ENV{TIDY_SALT} "${salt}")
set(ENV{TIDY_BINARY} ${CLANG_TIDY})
set(ENV{TIDY_PASSED} ${BUILD_DIR}/tidy-passed)
set(ENV{TIDY_SOURCE_DIR} ${SOURCE_DIR})
string(TIMESTAMP started "%s")

# run-clang-tidy takes a regular expression on the absolute path.
string(REGEX REPLACE "([][+.*()^$?|\\\\{}])" "\\\\\\1" source_dir_regex "${SOURCE_DIR}")
execute_process(
    COMMAND ${RUN_CLANG_TIDY} -clang-tidy-binary ${SOURCE_DIR}/cmake/tidy-cached
            -p ${BUILD_DIR} -j ${jobs} -quiet "^${source_dir_regex}/src/"
    WORKING_DIRECTORY ${SOURCE_DIR}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)

# Without its colours and its counts of the warnings it kept quiet about.
string(ASCII 27 escape)
string(REGEX REPLACE "${escape}\\[[0-9;]*m" "" output "${output}")
string(REGEX REPLACE "[0-9]+ warnings? (and [0-9]+ errors? )?(generated|treated as errors?)\\.\n" ""
       output "${output}")
string(REGEX REPLACE "[^\n]* --use-color [^\n]* -quiet [^\n]*\n" "" output "${output}")
string(REPLACE "${SOURCE_DIR}/" "" output "${output}")
if(NOT result EQUAL 0)
    # First the findings one a line (file:line:col: check), then each in full; the copy
    # they are taken from has no ; or brackets, which would split or join list items.
    string(REGEX REPLACE "[][;]" "|" flat "${output}")
    string(REGEX MATCHALL "[^\n]+:[0-9]+:[0-9]+: (warning|error): [^\n]+\\|" lines "${flat}")
    list(REMOVE_DUPLICATES lines)
    set(summary "")
    foreach(line ${lines})
        string(REGEX REPLACE "^(.+:[0-9]+:[0-9]+): (warning|error): .* \\|([^,|]+)[^|]*\\|$"
               "\\1: \\3" line "${line}")
        string(APPEND summary "  ${line}\n")
    endforeach()
    message(NOTICE "${output}")
    message(FATAL_ERROR "clang-tidy found (in full above):\n${summary}")
endif()
# Passes of files as they no longer are would only pile up.
file(GLOB stamps ${BUILD_DIR}/tidy-passed/*)
foreach(stamp ${stamps})
    file(TIMESTAMP ${stamp} touched "%s")
    if(touched LESS started)
        file(REMOVE ${stamp})
    endif()
endforeach()
message(STATUS "clang-tidy found nothing in src/ (${jobs} jobs)")
