# Compile settings shared by every target of the project.
add_library(marlevo_settings INTERFACE)
target_compile_features(marlevo_settings INTERFACE cxx_std_20)
target_compile_options(marlevo_settings INTERFACE
    -Wall -Wextra -Wpedantic -Wold-style-cast -Wshadow)
target_compile_definitions(marlevo_settings INTERFACE
    QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_URL_CAST_FROM_STRING
    QT_DISABLE_DEPRECATED_BEFORE=0x060400 QT_USE_QSTRINGBUILDER)
target_include_directories(marlevo_settings INTERFACE ${PROJECT_SOURCE_DIR}/src)

if(MARLEVO_WERROR)
    target_compile_options(marlevo_settings INTERFACE -Werror)
    target_compile_definitions(marlevo_settings INTERFACE _GLIBCXX_ASSERTIONS)
endif()

if(MARLEVO_SANITIZE)
    set(_marlevo_san -fsanitize=address,undefined -fno-sanitize-recover=undefined
        -fno-omit-frame-pointer)
    target_compile_options(marlevo_settings INTERFACE ${_marlevo_san})
    target_link_options(marlevo_settings INTERFACE ${_marlevo_san})
endif()

if(MARLEVO_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "MARLEVO_FUZZ needs clang (CXX=clang++)")
    endif()
    # clang 14 cannot emit coroutines with the function-type check of UBSan
    # together with the fuzzer instrumentation; that one check is left out.
    set(_marlevo_fuzz -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function
        -fno-omit-frame-pointer)
    target_compile_options(marlevo_settings INTERFACE ${_marlevo_fuzz})
    target_link_options(marlevo_settings INTERFACE -fsanitize=address,undefined)
endif()
