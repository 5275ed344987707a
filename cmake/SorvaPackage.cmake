# The exported CMake package: a host writes find_package(sorva 4.0 COMPONENTS ...) and links
# sorva::<component>. Included last, once every library has declared itself through
# sorva_install_library.

include_guard(GLOBAL)
include(CMakePackageConfigHelpers)

# The components are the export names of the installed libraries; the OpenCV pieces are
# those that their public link interfaces name, which the package must find for a host.
get_property(targets GLOBAL PROPERTY SORVA_PACKAGE_TARGETS)
set(SORVA_PACKAGE_COMPONENTS "")
set(SORVA_PACKAGE_OPENCV "")
foreach(target IN LISTS targets)
    get_target_property(component ${target} EXPORT_NAME)
    if(NOT component)
        set(component ${target})
    endif()
    list(APPEND SORVA_PACKAGE_COMPONENTS ${component})
    get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
    foreach(link IN LISTS links)
        if(link MATCHES "^OpenCV::(.+)$")
            list(APPEND SORVA_PACKAGE_OPENCV ${CMAKE_MATCH_1})
        endif()
    endforeach()
endforeach()
list(REMOVE_DUPLICATES SORVA_PACKAGE_OPENCV)

set(SORVA_PACKAGE_DIR lib/cmake/sorva)
install(EXPORT sorvaTargets NAMESPACE sorva:: FILE sorvaTargets.cmake
    DESTINATION ${SORVA_PACKAGE_DIR})
# The installed configuration is written aside: the build tree holds a package of its own.
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/sorvaConfig.cmake.in
    ${PROJECT_BINARY_DIR}/package/sorvaConfig.cmake INSTALL_DESTINATION ${SORVA_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/sorvaConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/package/sorvaConfig.cmake
    ${PROJECT_BINARY_DIR}/sorvaConfigVersion.cmake
    ${PROJECT_SOURCE_DIR}/cmake/SorvaDependencies.cmake
    DESTINATION ${SORVA_PACKAGE_DIR})

# The build tree as a package (-Dsorva_DIR=<build>): the same configuration over the build's
# libraries and the sources' headers, with the files it includes beside it.
export(EXPORT sorvaTargets NAMESPACE sorva:: FILE ${PROJECT_BINARY_DIR}/sorvaTargets.cmake)
configure_file(${PROJECT_SOURCE_DIR}/cmake/SorvaDependencies.cmake
    ${PROJECT_BINARY_DIR}/SorvaDependencies.cmake COPYONLY)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/sorvaConfig.cmake.in
    ${PROJECT_BINARY_DIR}/sorvaConfig.cmake INSTALL_DESTINATION ${PROJECT_BINARY_DIR}
    INSTALL_PREFIX ${PROJECT_BINARY_DIR})
