# Part of the install script (see SorvaAssets.cmake). Expects SORVA_ASSET_WRITER, the tool,
# and SORVA_ASSET_STAGE, a scratch folder of the build tree.
#
# The tool writes into the scratch folder, never into the prefix, and each file it wrote is
# copied only where the prefix has no file of that name. A file that differs from the
# placeholder is someone's own (a trained network, a name list) and is kept; one that is
# the same is an earlier install's placeholder and stays listed in the install manifest.

file(REMOVE_RECURSE "${SORVA_ASSET_STAGE}")
execute_process(COMMAND "${SORVA_ASSET_WRITER}" "${SORVA_ASSET_STAGE}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "writing the placeholder assets failed: ${SORVA_ASSET_WRITER}")
endif()
file(GLOB_RECURSE sorva_staged_assets LIST_DIRECTORIES false RELATIVE "${SORVA_ASSET_STAGE}"
    "${SORVA_ASSET_STAGE}/*")
list(SORT sorva_staged_assets)
foreach(relative IN LISTS sorva_staged_assets)
    set(source "${SORVA_ASSET_STAGE}/${relative}")
    set(target "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${relative}")
    if(EXISTS "${target}" OR IS_SYMLINK "${target}")
        execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${source}" "${target}"
            RESULT_VARIABLE differs OUTPUT_QUIET ERROR_QUIET)
        if(differs EQUAL 0)
            message(STATUS "Up-to-date: ${target}")
            list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${target}")
        else()
            message(STATUS "Kept existing file, placeholder not installed: ${target}")
        endif()
    else()
        get_filename_component(folder "${target}" DIRECTORY)
        file(MAKE_DIRECTORY "${folder}")
        file(COPY_FILE "${source}" "${target}")
        message(STATUS "Installing placeholder: ${target}")
        list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${target}")
    endif()
endforeach()
file(REMOVE_RECURSE "${SORVA_ASSET_STAGE}")
