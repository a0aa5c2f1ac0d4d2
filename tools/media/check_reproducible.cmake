# Regenerates a few media files of the sample pack into scratch directories:
# a picture item (clip and picture), a C1/C2 clip, a notice, a form and an
# article.
#
#   cmake -DTOOL=marlevo-media -DROOT=repository -DSCRATCH=dir -DMODE=twice|shipped
#         -P check_reproducible.cmake
#
# MODE twice: two runs give the same bytes, --only makes exactly the media of
# the questions it names, and a question that does not exist is a usage error.
# MODE shipped: the files in assets/media are those the tool makes from the
# papers (run scripts/make-media.sh after changing a paper or the tool).
foreach(_variable IN ITEMS TOOL ROOT SCRATCH MODE)
    if(NOT DEFINED ${_variable})
        message(FATAL_ERROR "${_variable} is not set")
    endif()
endforeach()

set(_expected
    listening/test1/q01/audio/q01.mp3
    listening/test1/q01/image/q01.png
    listening/test1/q30/audio/q30.mp3
    reading/test1/q12/image/q12.png
    reading/test1/q20/image/q20.png
    reading/test2/q05/image/q05.png)

function(make_media _output)
    file(REMOVE_RECURSE "${_output}")
    execute_process(
        COMMAND "${TOOL}" "${ROOT}" --only listening_test1/q01 --only listening_test1/q30
                --only reading_test1/q12 --only reading_test1/q20 --only reading_test2/q05
                --output "${_output}"
        RESULT_VARIABLE _status
        OUTPUT_VARIABLE _log
        ERROR_VARIABLE _log)
    if(NOT _status EQUAL 0)
        message(FATAL_ERROR "marlevo-media failed (${_status}):\n${_log}")
    endif()
    file(GLOB_RECURSE _made RELATIVE "${_output}" "${_output}/*")
    list(SORT _made)
    if(NOT _made STREQUAL _expected)
        message(FATAL_ERROR "made: ${_made}\nexpected: ${_expected}")
    endif()
endfunction()

# The files of _expected that differ between two directories.
function(compare_with _first _second _result)
    set(_differ)
    foreach(_file IN LISTS _expected)
        execute_process(
            COMMAND "${CMAKE_COMMAND}" -E compare_files "${_first}/${_file}" "${_second}/${_file}"
            RESULT_VARIABLE _same)
        if(NOT _same EQUAL 0)
            list(APPEND _differ "${_file}")
        endif()
    endforeach()
    set(${_result} "${_differ}" PARENT_SCOPE)
endfunction()

if(MODE STREQUAL "twice")
    make_media("${SCRATCH}/first")
    make_media("${SCRATCH}/second")
    compare_with("${SCRATCH}/first" "${SCRATCH}/second" _differ)
    if(_differ)
        message(FATAL_ERROR "two runs made different bytes: ${_differ}")
    endif()

    # A question that does not exist is a usage error and writes nothing.
    file(REMOVE_RECURSE "${SCRATCH}")
    execute_process(
        COMMAND "${TOOL}" "${ROOT}" --only listening_test1/q99 --output "${SCRATCH}"
        RESULT_VARIABLE _status
        OUTPUT_QUIET ERROR_QUIET)
    if(NOT _status EQUAL 2 OR EXISTS "${SCRATCH}")
        message(FATAL_ERROR
                "--only of a missing question: status ${_status}, expected 2 and no output")
    endif()
elseif(MODE STREQUAL "shipped")
    make_media("${SCRATCH}")
    compare_with("${SCRATCH}" "${ROOT}/assets/media" _differ)
    if(_differ)
        message(FATAL_ERROR "regenerated media differ from assets/media "
                            "(run scripts/make-media.sh): ${_differ}")
    endif()
else()
    message(FATAL_ERROR "MODE must be twice or shipped, not ${MODE}")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
