# Placeholder assets: untrained networks and name lists that let every module be created.
#
# sorva_add_asset_writer(<tool>)
#
# <tool> is a program that writes assets below the root it is given as its one argument
# (<root>/share/sorva/<Folder>/assets/...). Its files are staged into the build tree, which
# mirrors an install, and installed by SorvaInstallAssets.cmake, which never replaces a
# file that is already in the prefix: a user's trained networks and name lists survive a
# second install.

include_guard(GLOBAL)

function(sorva_add_asset_writer tool)
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${tool}.stamp)
    add_custom_command(OUTPUT ${stamp}
        COMMAND ${tool} ${PROJECT_BINARY_DIR}
        COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
        DEPENDS ${tool}
        COMMENT "Staging the placeholder assets of ${tool}")
    add_custom_target(${tool}_staged ALL DEPENDS ${stamp})
    install(CODE "
        set(SORVA_ASSET_WRITER \"$<TARGET_FILE:${tool}>\")
        set(SORVA_ASSET_STAGE \"${CMAKE_CURRENT_BINARY_DIR}/${tool}.install\")
        include(\"${PROJECT_SOURCE_DIR}/cmake/SorvaInstallAssets.cmake\")")
endfunction()
