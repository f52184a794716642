# Helpers shared by every area.
if(WIN32)
    # What the Windows tests cannot make under Wine (ffmpeg's decodes) they take from the
    # Linux build's tests.
    set(TINDOR_LINUX_BUILD ${PROJECT_SOURCE_DIR}/build/test CACHE PATH
        "The Linux build whose tests ran first")
    # Windows images carry their libraries: static archives, never import libraries of
    # runtime DLLs (which would also clash with the static runtime).
    set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
    # windows.h everywhere without its rarely used parts and without its min and max macros,
    # which break std::min and std::max; a file includes what else it needs itself.
    add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX)
endif()
find_package(GTest REQUIRED)

# The outside libraries keep their Windows file names: vexo.dll, vexa.dll, ...
# On Windows a <file_name>.def beside the target's sources names the DLL and its exports (the
# form of the version script and soname there); a DLL without one exports every symbol.
function(tindor_dll target file_name)
    set_target_properties(${target} PROPERTIES
        PREFIX ""
        OUTPUT_NAME ${file_name}
        SUFFIX ".dll"
        NO_SONAME ON)
    if(WIN32)
        # Windows puts a DLL with the programs; ours stay where the tests and the player
        # look for libraries, their import libraries beside them.
        set(dir $<TARGET_PROPERTY:${target},LIBRARY_OUTPUT_DIRECTORY>)
        set_target_properties(${target} PROPERTIES
            RUNTIME_OUTPUT_DIRECTORY ${dir} ARCHIVE_OUTPUT_DIRECTORY ${dir})
        if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${file_name}.def)
            target_sources(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/${file_name}.def)
        endif()
        # A Windows image has no undefined symbols anyway.
        return()
    endif()
    target_link_options(${target} PRIVATE "-Wl,-soname,${file_name}.dll")
    # Every symbol resolved at link time, except in sanitizer builds, whose runtime lives in
    # the executable.
    if(NOT TINDOR_SANITIZE AND NOT TINDOR_TSAN)
        target_link_options(${target} PRIVATE "-Wl,-z,defs")
    endif()
endfunction()

# tindor_test(<name> SOURCES ... [LIBS ...] [SERIAL] [TSAN] [LABELS ...] [ENVIRONMENT ...]
#             [TIMEOUT s] [DEPENDS targets])
# One CTest test per program; the label is the top-level folder under tests/ it lives in.
# SERIAL tests share one resource lock (they start player processes or read the process list).
# TSAN tests also run in the ThreadSanitizer build, which builds only them (target tsan_tests).
if(TINDOR_TSAN AND NOT TARGET tsan_tests)
    add_custom_target(tsan_tests)
endif()
function(tindor_test name)
    cmake_parse_arguments(T "SERIAL;TSAN" "TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT;DEPENDS" ${ARGN})
    if(TINDOR_TSAN AND NOT T_TSAN)
        return()
    endif()
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main Threads::Threads ${T_LIBS})
    set(drive "")
    if(WIN32)
        # The tests run under Wine, which shows the Linux root as drive Z:.
        set(drive "Z:")
        target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/windows)
        target_compile_definitions(${name} PRIVATE
            TINDOR_LINUX_FIXTURE_DIR="Z:${TINDOR_LINUX_BUILD}/fixtures/")
        target_link_libraries(${name} PRIVATE ws2_32) # the test web server
    endif()
    target_compile_definitions(${name} PRIVATE
        TINDOR_LIB_DIR="${drive}${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/"
        TINDOR_BIN_DIR="${drive}${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/"
        TINDOR_SOURCE_DIR="${drive}${PROJECT_SOURCE_DIR}/"
        TINDOR_FIXTURE_DIR="${drive}${CMAKE_BINARY_DIR}/fixtures/")
    if(T_DEPENDS)
        add_dependencies(${name} ${T_DEPENDS})
    endif()
    add_test(NAME ${name} COMMAND ${name})
    if(TINDOR_TSAN)
        add_dependencies(tsan_tests ${name})
    endif()
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
    string(REGEX REPLACE "/.*" "" area "${rel}")
    set_tests_properties(${name} PROPERTIES LABELS "${area};${T_LABELS}")
    if(T_SERIAL)
        set_tests_properties(${name} PROPERTIES RESOURCE_LOCK processes)
    endif()
    if(T_ENVIRONMENT)
        set_tests_properties(${name} PROPERTIES ENVIRONMENT "${T_ENVIRONMENT}")
    endif()
    if(T_TIMEOUT)
        set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
    else()
        set_tests_properties(${name} PROPERTIES TIMEOUT 300)
    endif()
endfunction()

# tindor_fuzz(<name> SOURCES ... [LIBS ...] [SECONDS n] [CORPUS dir])
# Built only in the clang sanitizer build; CTest runs it for a bounded time.
function(tindor_fuzz name)
    if(NOT TINDOR_FUZZ)
        return()
    endif()
    cmake_parse_arguments(F "" "SECONDS;CORPUS" "SOURCES;LIBS" ${ARGN})
    if(NOT F_SECONDS)
        set(F_SECONDS 30)
    endif()
    add_executable(${name} ${F_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE Threads::Threads ${F_LIBS})
    target_compile_definitions(${name} PRIVATE TINDOR_LIB_DIR="${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/")
    set(corpus ${CMAKE_BINARY_DIR}/fuzz-corpus/${name})
    file(MAKE_DIRECTORY ${corpus})
    set(seeds "")
    if(F_CORPUS)
        set(seeds ${F_CORPUS})
    endif()
    add_test(NAME ${name}
        COMMAND ${name} -max_total_time=${F_SECONDS} -rss_limit_mb=2048 -timeout=10 ${corpus} ${seeds})
    set_tests_properties(${name} PROPERTIES LABELS "fuzz" TIMEOUT 600)
endfunction()

# Adds every immediate subfolder that holds a CMakeLists.txt, in name order.
function(tindor_add_subdirectories)
    file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
         ${CMAKE_CURRENT_SOURCE_DIR}/*)
    list(SORT children)
    foreach(child IN LISTS children)
        if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
           AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
            add_subdirectory(${child})
        endif()
    endforeach()
endfunction()
