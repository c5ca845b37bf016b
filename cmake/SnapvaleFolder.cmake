# SPDX-License-Identifier: GPL-3.0-or-later
#
# snapvale_folder_library(<target> [LIBS <targets...>])
#
# Builds every .cpp file of the calling folder (except *_main.cpp, which are entry points) into
# the static library <target>, with the folder on its include path. Several people work in one
# folder at once, so nothing is listed by hand: each piece of work adds its files, and any extra
# build steps (more libraries to link, an executable) go into a .cmake file of its own in the
# folder, which is included here after the library exists.
function(snapvale_folder_library target)
    cmake_parse_arguments(F "" "" "LIBS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    list(FILTER sources EXCLUDE REGEX "_main\\.cpp$")
    file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    if(sources)
        add_library(${target} STATIC ${sources} ${headers})
        target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
        target_link_libraries(${target} PUBLIC ${F_LIBS})
    else()
        add_library(${target} INTERFACE)
        target_include_directories(${target} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
        target_link_libraries(${target} INTERFACE ${F_LIBS})
    endif()
endfunction()

# Includes every .cmake file of the calling folder, in name order.
macro(snapvale_include_extras)
    file(GLOB _extras CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
    list(SORT _extras)
    foreach(_extra ${_extras})
        include(${_extra})
    endforeach()
endmacro()
