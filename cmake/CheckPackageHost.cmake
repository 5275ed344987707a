# cmake -DBUILD_DIR=<build> -DHOST_SOURCE=<dir> -DWORK_DIR=<dir>
#       [-DSANITIZE=ON] [-DBUILD_TREE=ON] -P CheckPackageHost.cmake
#
# Installs the build into a fresh prefix below a folder named bin, builds the host project
# against it with find_package(sorva ... COMPONENTS ...) and the host's strict warnings, and
# runs the host. Then installs a second time over a user's own asset file, which must
# survive, and asks for a component that does not exist, which must fail naming it.
#
# With BUILD_TREE, builds and runs the host against the build tree itself instead
# (-Dsorva_DIR=<build>), without installing.
cmake_minimum_required(VERSION 3.20)
include("${CMAKE_CURRENT_LIST_DIR}/HostAgainstInstall.cmake")
file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/home/bin/sorva")

if(BUILD_TREE)
    sorva_host_configure(host_configure "${BUILD_DIR}")
    sorva_run(ignored ${host_configure} -B "${WORK_DIR}/build" "-Dsorva_DIR=${BUILD_DIR}")
    sorva_run(ignored ${CMAKE_COMMAND} --build "${WORK_DIR}/build")
    sorva_run_host(ignored "${WORK_DIR}/build/package_host")
    message(STATUS "the host built and ran against the build tree")
    return()
endif()

sorva_install_build("${prefix}")
sorva_host_configure(host_configure "${prefix}")
sorva_run(ignored ${host_configure} -B "${WORK_DIR}/build")
sorva_run(ignored ${CMAKE_COMMAND} --build "${WORK_DIR}/build")
sorva_run_host(ignored "${WORK_DIR}/build/package_host")

# A user's own name list in place of a placeholder, and a placeholder removed.
set(assets "${prefix}/share/sorva/EmotionsRecognition/assets")
set(names "calm\nglad\nglum\nstartled\ncross\n")
file(WRITE "${assets}/moodnet-classes.txt" "${names}")
file(REMOVE "${assets}/moodnet-a-FP16.bin")
sorva_run(output ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")
file(READ "${assets}/moodnet-classes.txt" kept)
if(NOT kept STREQUAL names)
    message(FATAL_ERROR "the second install replaced the user's name list")
endif()
string(FIND "${output}"
    "Kept existing file, placeholder not installed: ${assets}/moodnet-classes.txt" reported)
if(reported EQUAL -1)
    message(FATAL_ERROR "the install did not say that it kept the user's file:\n${output}")
endif()
if(NOT EXISTS "${assets}/moodnet-a-FP16.bin")
    message(FATAL_ERROR "the removed placeholder was not installed again")
endif()
file(STRINGS "${BUILD_DIR}/install_manifest.txt" manifest)
if(NOT "${assets}/moodnet-a-FP16.bin" IN_LIST manifest OR
   NOT "${assets}/moodnet-a.xml" IN_LIST manifest)
    message(FATAL_ERROR "the install manifest lacks the placeholder assets")
endif()
# Removing what the manifest lists must not take the user's own file with it.
if("${assets}/moodnet-classes.txt" IN_LIST manifest)
    message(FATAL_ERROR "the install manifest lists the user's own file")
endif()
sorva_run_host(ignored "${WORK_DIR}/build/package_host")

execute_process(COMMAND ${host_configure} -B "${WORK_DIR}/missing"
    -DSORVA_HOST_EXTRA_COMPONENTS=nosuchmodule
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
string(FIND "${out}" "sorva has no component nosuchmodule" named)
if(status EQUAL 0 OR named EQUAL -1)
    message(FATAL_ERROR "a missing component was not reported by name:\n${out}")
endif()
message(STATUS "the host built and ran against the install")
