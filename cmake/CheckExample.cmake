# cmake -DBUILD_DIR=<build> -DHOST_SOURCE=<example folder> -DPROGRAM=<name> -DWORK_DIR=<dir>
#       -DPAGE=<docs page> -DEXPECTED=<text>|<text>... [-DSANITIZE=ON] -P CheckExample.cmake
#
# Installs the build into a fresh prefix and builds an example program against it as a user
# does, through find_package(sorva), with strict warnings; then runs it as a user does. Its
# report must hold each expected text, --help must go to the standard output, and a folder
# it cannot write into must fail in one line. Every C++ and CMake block of the page that
# shows the example must stand in its sources word for word, so that they stay in step.
cmake_minimum_required(VERSION 3.20)
include("${CMAKE_CURRENT_LIST_DIR}/HostAgainstInstall.cmake")
file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
set(program "${WORK_DIR}/build/${PROGRAM}")

# Every block of the page fenced as `fence` must stand in `file` word for word; returns
# the number of such blocks.
function(sorva_check_blocks count fence file)
    file(READ "${file}" source)
    file(READ "${PAGE}" page)
    set(blocks 0)
    string(LENGTH "```${fence}\n" opening)
    while(TRUE)
        string(FIND "${page}" "```${fence}\n" start)
        if(start EQUAL -1)
            break()
        endif()
        math(EXPR start "${start} + ${opening}")
        string(SUBSTRING "${page}" ${start} -1 page)
        string(FIND "${page}" "```\n" end)
        string(SUBSTRING "${page}" 0 ${end} block)
        string(SUBSTRING "${page}" ${end} -1 page)
        string(FIND "${source}" "${block}" found)
        if(found EQUAL -1)
            message(FATAL_ERROR "${PAGE} shows code that ${file} does not hold:\n${block}")
        endif()
        math(EXPR blocks "${blocks} + 1")
    endwhile()
    set(${count} ${blocks} PARENT_SCOPE)
endfunction()

sorva_check_blocks(cpp_blocks cpp "${HOST_SOURCE}/${PROGRAM}.cpp")
sorva_check_blocks(cmake_blocks cmake "${HOST_SOURCE}/CMakeLists.txt")
if(cpp_blocks EQUAL 0)
    message(FATAL_ERROR "${PAGE} shows no code of ${PROGRAM}.cpp")
endif()

sorva_install_build("${prefix}")
set(HOST_FLAGS "-Wall -Wextra -Wpedantic -Wshadow -Werror")
sorva_host_configure(configure "${prefix}")
sorva_run(ignored ${configure} -B "${WORK_DIR}/build")
sorva_run(ignored ${CMAKE_COMMAND} --build "${WORK_DIR}/build")

sorva_run_host(report "${program}" "${WORK_DIR}/files")
string(REPLACE "|" ";" expected "${EXPECTED}")
foreach(text IN LISTS expected)
    string(FIND "${report}" "${text}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the report of ${PROGRAM} lacks \"${text}\":\n${report}")
    endif()
endforeach()

execute_process(COMMAND "${program}" --help RESULT_VARIABLE status OUTPUT_VARIABLE out
    ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out MATCHES "^usage: ${PROGRAM}" OR NOT err STREQUAL "")
    message(FATAL_ERROR "${PROGRAM} --help: status ${status}\n${out}${err}")
endif()
set(not_a_folder "${WORK_DIR}/files/faces.xml")
execute_process(COMMAND "${program}" "${not_a_folder}" RESULT_VARIABLE status
    OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 1 OR NOT out STREQUAL "" OR
   NOT err STREQUAL "${PROGRAM}: cannot write into ${not_a_folder}: it is not a folder\n")
    message(FATAL_ERROR "${PROGRAM} on a file for its folder: status ${status}\n${out}${err}")
endif()
message(STATUS "${PROGRAM} built against the install and ran")
