# The exported CMake package: a host writes find_package(sorva) and links sorva::<module>.

include_guard(GLOBAL)
include(CMakePackageConfigHelpers)

set(SORVA_PACKAGE_DIR lib/cmake/sorva)
install(EXPORT sorvaTargets NAMESPACE sorva:: FILE sorvaTargets.cmake
    DESTINATION ${SORVA_PACKAGE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/sorvaConfig.cmake.in
    ${PROJECT_BINARY_DIR}/sorvaConfig.cmake INSTALL_DESTINATION ${SORVA_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/sorvaConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/sorvaConfig.cmake
    ${PROJECT_BINARY_DIR}/sorvaConfigVersion.cmake
    ${PROJECT_SOURCE_DIR}/cmake/SorvaDependencies.cmake
    DESTINATION ${SORVA_PACKAGE_DIR})
