# cmake -DBUILD_DIR=<build> -DHOST_SOURCE=<dir> -DWORK_DIR=<dir>
#       [-DSANITIZE=ON] -P CheckPackageHost.cmake
#
# Installs the build into a fresh prefix, builds the host project against it with
# find_package(sorva), and runs the host.
file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT status EQUAL 0)
        string(REPLACE ";" " " command "${ARGN}")
        message(FATAL_ERROR "failed: ${command}\n${out}")
    endif()
endfunction()
run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")
set(flags "")
if(SANITIZE)
    string(APPEND flags " -fsanitize=address,undefined")
endif()
run(${CMAKE_COMMAND} -S "${HOST_SOURCE}" -B "${WORK_DIR}/build"
    "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_CXX_FLAGS=${flags}" -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build "${WORK_DIR}/build")
run("${WORK_DIR}/build/package_host" "${prefix}")
message(STATUS "the host built and ran against the install")
