# What the scripts that build a host project against an install of the build share:
#   sorva_run(<output var> <command>...)     runs a command; its failure stops the script
#                                            with the command and its output
#   sorva_install_build(<prefix>)            installs BUILD_DIR into prefix
#   sorva_host_configure(<var> <prefix>)     the command that configures HOST_SOURCE against
#                                            prefix (add -B <dir>), with the host's strict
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
