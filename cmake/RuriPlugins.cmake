# Interface plug-in packages: ELF modules named <Name>.bpl that the program loads at start from
# the Interfaces folder beside it.
set(RURI_PLUGIN_DIR ${RURI_BIN_DIR}/Interfaces)
set(RURI_PLUGIN_EXPORTS_MAP ${CMAKE_CURRENT_LIST_DIR}/plugin-exports.map)

# ruri_plugin(<Name> SOURCES <files...> [LIBS <libraries...>] [OUTPUT_DIRECTORY <dir>])
#
# Builds <Name>.bpl from its sources, the contract (ruri_contract, with platform and Qt Widgets)
# and LIBS, into bin/Interfaces, or into OUTPUT_DIRECTORY (test plug-ins, which must never land
# where the program loads them). Exactly the seven entry points are exported (declared in
# plugins/contract/BrPluginExports.h); everything else is hidden, and the link fails on any
# symbol left undefined.
function(ruri_plugin name)
    cmake_parse_arguments(P "" "OUTPUT_DIRECTORY" "SOURCES;LIBS" ${ARGN})
    if(NOT P_SOURCES)
        message(FATAL_ERROR "ruri_plugin(${name}): no SOURCES")
    endif()
    if(NOT P_OUTPUT_DIRECTORY)
        set(P_OUTPUT_DIRECTORY ${RURI_PLUGIN_DIR})
    endif()
    add_library(${name} MODULE ${P_SOURCES})
    set_target_properties(${name} PROPERTIES
        PREFIX ""
        SUFFIX ".bpl"
        LIBRARY_OUTPUT_DIRECTORY ${P_OUTPUT_DIRECTORY}
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON
        LINK_DEPENDS ${RURI_PLUGIN_EXPORTS_MAP})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE ruri_contract ${P_LIBS})
    target_link_options(${name} PRIVATE
        -Wl,--version-script=${RURI_PLUGIN_EXPORTS_MAP}
        -Wl,--no-undefined)
    ruri_warnings(${name})
endfunction()
