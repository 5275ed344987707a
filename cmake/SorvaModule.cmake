# How a library, a test and a benchmark of the suite are declared.

include_guard(GLOBAL)
include(GoogleTest)

# Our own code is held to warnings-as-errors; third-party headers come in as system
# includes through their imported targets and are not. __FILE__ names a source by its path
# below the source tree: exceptions that record where they were raised carry no path of the
# machine that built them.
function(sorva_target_defaults target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror
        -fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)
    target_compile_features(${target} PRIVATE cxx_std_17)
endfunction()

# sorva_add_library(<name> SOURCES ... [INCLUDE <dir>] [PUBLIC_LINK ...] [PRIVATE_LINK ...]
#                   [EMBED ...] [EXPORT_NAME <name>])
#
# Declares the shared library <name> and, beside it, the object library <name>_objects that
# holds the same compiled code: tests of a module's internals link the objects directly,
# since the shared library exports only the public API.
#
# EMBED names interface libraries that hand their sources to their users (the asset library,
# the classifier frame). Their code is compiled once, into the object library, and reaches
# the shared library and the tests through it; linked the ordinary way, their sources would
# be compiled into every user again and defined twice. Their headers stay visible to tests.
#
# Every library hides all symbols but those marked SORVA_EXPORT. This matters beyond
# tidiness: each network module compiles in its own copy of the asset library, and with
# default visibility the copies' function-local statics would be merged across libraries
# by the dynamic linker, so a second module would report the first one's install root.
function(sorva_add_library name)
    cmake_parse_arguments(A "" "INCLUDE;EXPORT_NAME" "SOURCES;PUBLIC_LINK;PRIVATE_LINK;EMBED"
        ${ARGN})
    add_library(${name}_objects OBJECT ${A_SOURCES})
    add_library(${name} SHARED)
    foreach(target ${name}_objects ${name})
        sorva_target_defaults(${target})
        set_target_properties(${target} PROPERTIES
            CXX_VISIBILITY_PRESET hidden
            VISIBILITY_INLINES_HIDDEN ON)
        if(A_INCLUDE)
            target_include_directories(${target} PUBLIC
                $<BUILD_INTERFACE:${A_INCLUDE}>
                $<INSTALL_INTERFACE:include>)
        endif()
        # Every public header marks its API with the suite's export macro, also in the
        # libraries that link nothing of the common library.
        target_include_directories(${target} PUBLIC
            $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/src/modules/AlgoCommon/include>)
    endforeach()
    target_link_libraries(${name}_objects PUBLIC ${A_PUBLIC_LINK} ${A_PRIVATE_LINK}
        PRIVATE ${A_EMBED})
    foreach(embed ${A_EMBED})
        target_include_directories(${name}_objects PUBLIC
            $<BUILD_INTERFACE:$<TARGET_PROPERTY:${embed},INTERFACE_INCLUDE_DIRECTORIES>>)
    endforeach()
    target_link_libraries(${name} PUBLIC ${A_PUBLIC_LINK} PRIVATE ${name}_objects ${A_PRIVATE_LINK})
    # A host compiles the public headers too, so it needs their language level.
    target_compile_features(${name} PUBLIC cxx_std_17)
    # The soname carries the major version: a host built against 4 never loads a 5.
    set_target_properties(${name} PROPERTIES
        VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
    if(A_EXPORT_NAME)
        set_target_properties(${name} PROPERTIES EXPORT_NAME ${A_EXPORT_NAME})
    endif()
endfunction()

# sorva_add_test(<name> SOURCES ... [LINK ...])
function(sorva_add_test name)
    if(NOT SORVA_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(A "" "" "SOURCES;LINK" ${ARGN})
    add_executable(${name} ${A_SOURCES})
    sorva_target_defaults(${name})
    target_link_libraries(${name} PRIVATE ${A_LINK} GTest::gmock GTest::gtest_main)
    # Parameterised tests carry names of their own; CTest takes them as they are rather
    # than the printed parameter.
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 NO_PRETTY_VALUES)
endfunction()

# sorva_add_benchmark(<name> SOURCES ... [LINK ...]): built, never run by the test suite.
function(sorva_add_benchmark name)
    if(NOT SORVA_BUILD_BENCHMARKS)
        return()
    endif()
    cmake_parse_arguments(A "" "" "SOURCES;LINK" ${ARGN})
    add_executable(${name} ${A_SOURCES})
    sorva_target_defaults(${name})
    target_link_libraries(${name} PRIVATE ${A_LINK} benchmark::benchmark_main)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/perf)
endfunction()

# sorva_install_library(<target> [HEADERS <include dir>]): the library into lib/, its public
# headers into include/, both part of the exported package, where the target is
# sorva::<export name> and the component of that name (find_package(sorva COMPONENTS ...)).
function(sorva_install_library target)
    cmake_parse_arguments(A "" "HEADERS" "" ${ARGN})
    install(TARGETS ${target} EXPORT sorvaTargets
        LIBRARY DESTINATION lib
        RUNTIME DESTINATION bin
        ARCHIVE DESTINATION lib)
    if(A_HEADERS)
        install(DIRECTORY ${A_HEADERS}/ DESTINATION include)
    endif()
    set_property(GLOBAL APPEND PROPERTY SORVA_PACKAGE_TARGETS ${target})
endfunction()
