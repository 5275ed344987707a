# What the scripts that build a host project against the suite (an install of the build, or
# the build tree itself) share:
#   sorva_run(<output var> <command>...)     runs a command; its failure stops the script
#                                            with the command and its output
#   sorva_run_host(<output var> <program> <argument>...)
#                                            runs a host program the same way
#   sorva_install_build(<prefix>)            installs BUILD_DIR into prefix
#   sorva_host_configure(<var> <prefix>)     the command that configures HOST_SOURCE against
#                                            prefix (add -B <dir>, and -Dsorva_DIR=<build>
#                                            for the build tree), with the host's strict
#                                            warnings and, with SANITIZE, the sanitizers
include_guard(GLOBAL)

function(sorva_run output)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT status EQUAL 0)
        string(REPLACE ";" " " command "${ARGN}")
        message(FATAL_ERROR "failed: ${command}\n${out}")
    endif()
    set(${output} "${out}" PARENT_SCOPE)
endfunction()

function(sorva_install_build prefix)
    sorva_run(ignored ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")
endfunction()

function(sorva_host_configure var prefix)
    set(flags "${HOST_FLAGS}")
    if(SANITIZE)
        string(APPEND flags " -fsanitize=address,undefined")
    endif()
    set(${var} ${CMAKE_COMMAND} -S "${HOST_SOURCE}" "-DCMAKE_PREFIX_PATH=${prefix}"
        "-DCMAKE_CXX_FLAGS=${flags}" -DCMAKE_BUILD_TYPE=Release PARENT_SCOPE)
endfunction()

# Under the sanitizers, LeakSanitizer's scan of thread-local storage at exit now and then
# crashes on the dynamic thread-local storage of the OpenCL loader ("Tracer caught signal
# 11"), a fault of the sanitizer runtime with this C library. A host here has no OpenCL
# device selected (OpenCV takes a CPU device only when told to), so its GPU plugin runs on
# the CPU either way; the loader is kept out by switching OpenCV's OpenCL off. The
# runtime's OpenCL path has its own test, tensorun_opencl.
function(sorva_run_host output)
    set(environment "")
    if(SANITIZE)
        set(environment ${CMAKE_COMMAND} -E env OPENCV_OPENCL_RUNTIME=disabled)
    endif()
    sorva_run(out ${environment} ${ARGN})
    set(${output} "${out}" PARENT_SCOPE)
endfunction()
