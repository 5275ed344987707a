# cmake -DBUILD_DIR=<build> -DHOST_SOURCE=<example folder> -DPROGRAM=<name> -DWORK_DIR=<dir>
#       -DPAGE=<docs page> -DEXPECTED=<text>|<text>... [-DSANITIZE=ON] -P CheckExample.cmake
#
# Installs the build into a fresh prefix and builds an example program against it as a user
# does, through find_package(sorva), with strict warnings; then runs it as a user does. Its
# report must hold each expected text, --help must go to the standard output, and a folder
# it cannot write into must fail in one line. Every C++ and CMake block of the page that
# shows the example must stand in its sources word for word, from the start of a line, so
# that they stay in step; and its brackets must balance, so that no block is cut short.
cmake_minimum_required(VERSION 3.20)
include("${CMAKE_CURRENT_LIST_DIR}/HostAgainstInstall.cmake")
file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
set(program "${WORK_DIR}/build/${PROGRAM}")

# Why the brackets of a block of code in `language` (cpp or cmake) do not balance, or
# nothing: "(", "{" and "[" of C++, "(" of CMake, each closed by its own partner in order.
# Brackets in comments and in string and character literals do not count (C++ raw strings
# are not read as such). A block cut short leaves a bracket open: a function block that stops
# before the function's end leaves its body's brace open. A part of a function is shown as
# whole statements, whose brackets balance.
function(sorva_unbalanced result code language)
    if(language STREQUAL "cpp")
        set(openers "({[")
        set(closers ")}]")
        set(comment "//")
    else()
        set(openers "(")
        set(closers ")")
        set(comment "#")
    endif()
    string(LENGTH "${comment}" comment_length)
    string(LENGTH "${code}" length)
    set(open "")     # the open brackets, innermost last
    set(state code)  # code, or inside a string, a character literal, a comment
    set(i 0)
    while(i LESS length)
        string(SUBSTRING "${code}" ${i} 1 c)
        string(SUBSTRING "${code}" ${i} ${comment_length} lead)
        string(SUBSTRING "${code}" ${i} 2 two)
        math(EXPR i "${i} + 1")
        if(state STREQUAL "line comment")
            if(c STREQUAL "\n")
                set(state code)
            endif()
        elseif(state STREQUAL "block comment")
            if(two STREQUAL "*/")
                set(state code)
                math(EXPR i "${i} + 1")
            endif()
        elseif(state STREQUAL "string" OR state STREQUAL "character")
            if(c STREQUAL "\\")
                math(EXPR i "${i} + 1")
            elseif((state STREQUAL "string" AND c STREQUAL "\"") OR
                   (state STREQUAL "character" AND c STREQUAL "'"))
                set(state code)
            endif()
        elseif(lead STREQUAL comment)
            set(state "line comment")
        elseif(language STREQUAL "cpp" AND two STREQUAL "/*")
            set(state "block comment")
            math(EXPR i "${i} + 1")
        elseif(c STREQUAL "\"")
            set(state string)
        elseif(language STREQUAL "cpp" AND c STREQUAL "'")
            set(state character)
        else()
            string(FIND "${openers}" "${c}" opener)
            string(FIND "${closers}" "${c}" closer)
            string(LENGTH "${open}" depth)
            if(NOT opener EQUAL -1)
                string(APPEND open "${c}")
            elseif(NOT closer EQUAL -1)
                string(SUBSTRING "${openers}" ${closer} 1 partner)
                if(depth EQUAL 0)
                    set(${result} "it closes a '${c}' that it never opened" PARENT_SCOPE)
                    return()
                endif()
                math(EXPR depth "${depth} - 1")
                string(SUBSTRING "${open}" ${depth} 1 innermost)
                if(NOT innermost STREQUAL partner)
                    set(${result} "a '${c}' closes its '${innermost}'" PARENT_SCOPE)
                    return()
                endif()
                string(SUBSTRING "${open}" 0 ${depth} open)
            endif()
        endif()
    endwhile()
    if(NOT open STREQUAL "")
        set(${result} "it leaves '${open}' open" PARENT_SCOPE)
    elseif(state STREQUAL "string" OR state STREQUAL "character" OR
           state STREQUAL "block comment")
        set(${result} "it ends inside a ${state}" PARENT_SCOPE)
    else()
        set(${result} "" PARENT_SCOPE)
    endif()
endfunction()

# Every block of the page fenced as `fence` (cpp or cmake) must stand in `file` word for
# word from the start of a line, and its brackets must balance; returns the number of such
# blocks.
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
        string(FIND "\n${source}" "\n${block}" found)
        if(found EQUAL -1)
            message(FATAL_ERROR "${PAGE} shows code that ${file} does not hold:\n${block}")
        endif()
        sorva_unbalanced(unbalanced "${block}" ${fence})
        if(unbalanced)
            message(FATAL_ERROR "${PAGE} shows a ${fence} block whose brackets do not balance "
                "(${unbalanced}): show whole functions or whole statements:\n${block}")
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
