# Fails when a source file includes a header of a layer above its own.
# Run as: cmake -DSOURCE_DIR=<src> -DSTAMP=<file> -P check_layers.cmake
#
# Layers, bottom up: core, domain, data, application; platform (the Qt
# implementations) stands on core only; presentation and app stand on all of
# them; host on app.
cmake_minimum_required(VERSION 3.25)

set(_allowed_core "core")
set(_allowed_domain "core;domain")
set(_allowed_data "core;domain;data")
set(_allowed_application "core;domain;data;application")
set(_allowed_platform "core;platform")
set(_allowed_presentation "core;domain;data;application;platform;presentation")
set(_allowed_app "core;domain;data;application;platform;presentation;app")
set(_allowed_host "app;host")
set(_layers core domain data application platform presentation app host)

file(GLOB_RECURSE _sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp)
set(_faults "")
foreach(_file IN LISTS _sources)
    string(REGEX MATCH "^[^/]+" _layer "${_file}")
    if(NOT _layer IN_LIST _layers)
        continue()
    endif()
    file(STRINGS ${SOURCE_DIR}/${_file} _includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(_line IN LISTS _includes)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" _header "${_line}")
        string(REGEX MATCH "^[^/]+" _target "${_header}")
        if(NOT _header MATCHES "/" OR NOT _target IN_LIST _layers)
            continue() # a generated header or one beside the file
        endif()
        if(NOT _target IN_LIST _allowed_${_layer})
            string(APPEND _faults "  ${_file}: ${_layer} may not include ${_header}\n")
        endif()
    endforeach()
endforeach()
if(_faults)
    message(FATAL_ERROR "Includes that point upwards:\n${_faults}")
endif()
file(WRITE ${STAMP} "layers checked\n")
