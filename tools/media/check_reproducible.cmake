# Regenerates a few media files of the sample pack into a scratch directory
# and compares them byte for byte with the files shipped in assets/media: a
# listening question with a picture, one without, and a reading question.
#
#   cmake -DTOOL=marlevo-media -DROOT=repository -DSCRATCH=dir -P check_reproducible.cmake
foreach(_variable IN ITEMS TOOL ROOT SCRATCH)
    if(NOT DEFINED ${_variable})
        message(FATAL_ERROR "${_variable} is not set")
    endif()
endforeach()

set(_expected
    listening/test1/q01/audio/q01.mp3
    listening/test1/q01/image/q01.png
    listening/test1/q30/audio/q30.mp3
    reading/test2/q05/image/q05.png)

file(REMOVE_RECURSE "${SCRATCH}")
execute_process(
    COMMAND "${TOOL}" "${ROOT}" --only listening_test1/q01 --only listening_test1/q30
            --only reading_test2/q05 --output "${SCRATCH}"
    RESULT_VARIABLE _status
    OUTPUT_VARIABLE _output
    ERROR_VARIABLE _output)
if(NOT _status EQUAL 0)
    message(FATAL_ERROR "marlevo-media failed (${_status}):\n${_output}")
endif()

# --only makes exactly the media of the questions it names.
file(GLOB_RECURSE _made RELATIVE "${SCRATCH}" "${SCRATCH}/*")
list(SORT _made)
if(NOT _made STREQUAL _expected)
    message(FATAL_ERROR "made: ${_made}\nexpected: ${_expected}")
endif()

set(_differ)
foreach(_file IN LISTS _expected)
    execute_process(
        COMMAND "${CMAKE_COMMAND}" -E compare_files "${SCRATCH}/${_file}"
                "${ROOT}/assets/media/${_file}"
        RESULT_VARIABLE _same)
    if(NOT _same EQUAL 0)
        list(APPEND _differ "${_file}")
    endif()
endforeach()
if(_differ)
    message(FATAL_ERROR "regenerated media differ from assets/media (run scripts/make-media.sh): "
                        "${_differ}")
endif()

# A question that does not exist is a usage error and writes nothing.
file(REMOVE_RECURSE "${SCRATCH}")
execute_process(
    COMMAND "${TOOL}" "${ROOT}" --only listening_test1/q99 --output "${SCRATCH}"
    RESULT_VARIABLE _status
    OUTPUT_QUIET ERROR_QUIET)
if(NOT _status EQUAL 2 OR EXISTS "${SCRATCH}")
    message(FATAL_ERROR "--only of a missing question: status ${_status}, expected 2 and no output")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
