# cmake -DLIBRARY=<lib> -DEXPECTED="<sig>|<sig>..." [-DIGNORE=<regex>] -P CheckExports.cmake
#
# Fails unless the suite's own exported functions of LIBRARY (its defined dynamic symbols in
# namespace sorva) are exactly the EXPECTED demangled signatures. Symbols that match IGNORE
# are left out (type information and virtual tables, which the compiler emits or not
# depending on optimisation).
execute_process(COMMAND nm -D -C --defined-only "${LIBRARY}"
    OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
set(found "")
foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-f]+ [A-Za-z] (.*sorva::.*)$")
        set(symbol "${CMAKE_MATCH_1}")
        if(NOT DEFINED IGNORE OR NOT symbol MATCHES "${IGNORE}")
            list(APPEND found "${symbol}")
        endif()
    endif()
endforeach()
string(REPLACE "|" ";" expected "${EXPECTED}")
list(SORT found)
list(SORT expected)
if(NOT found STREQUAL expected)
    string(REPLACE ";" "\n  " found_text "${found}")
    string(REPLACE ";" "\n  " expected_text "${expected}")
    message(FATAL_ERROR "exports of ${LIBRARY}:\n  ${found_text}\nexpected:\n  ${expected_text}")
endif()
message(STATUS "exports of ${LIBRARY} are as expected")
