# Third-party dependencies, all from the distribution's packages.
#
# OpenCV is located piece by piece rather than through its package configuration: the
# distribution ships that configuration only in the all-modules meta package, which drags
# in far more than the suite uses. Each piece becomes an imported target `OpenCV::<name>`.

include_guard(GLOBAL)

function(sorva_find_opencv)
    find_path(SORVA_OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
    foreach(piece IN LISTS ARGN)
        if(TARGET OpenCV::${piece})
            continue()
        endif()
        find_library(SORVA_OPENCV_${piece}_LIBRARY NAMES opencv_${piece} REQUIRED)
        add_library(OpenCV::${piece} SHARED IMPORTED GLOBAL)
        set_target_properties(OpenCV::${piece} PROPERTIES
            IMPORTED_LOCATION "${SORVA_OPENCV_${piece}_LIBRARY}"
            INTERFACE_INCLUDE_DIRECTORIES "${SORVA_OPENCV_INCLUDE_DIR}")
    endforeach()
endfunction()
