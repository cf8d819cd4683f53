# One static library per folder of our code, named after it, holding the folder's
# .cpp files. Every library is compiled with the plug-in's flags (optimisation,
# position-independent, hidden symbols), so its code is the same whichever program
# it ends up in.
#
#   druvina_bibliotheque(<target> <folder> SANS_JUCE|ENTETES_JUCE|PLUGIN [DEPEND <targets>…])
#
# SANS_JUCE: plain C++. ENTETES_JUCE: JUCE's headers in the configuration both
# sides share (juce.cmake), JUCE itself from the program. PLUGIN: the plug-in's
# configuration (the "Druvina" target's include paths and definitions).
function(druvina_bibliotheque nom dossier genre)
    cmake_parse_arguments(PARSE_ARGV 3 arg "" "" "DEPEND")
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dossier}/*.cpp)
    add_library(${nom} STATIC ${sources})
    target_include_directories(${nom} PUBLIC ${CMAKE_SOURCE_DIR})
    set_target_properties(${nom} PROPERTIES
        POSITION_INDEPENDENT_CODE ON
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    target_link_libraries(${nom}
        PUBLIC ${arg_DEPEND}
        PRIVATE juce::juce_recommended_config_flags juce::juce_recommended_warning_flags)
    if(genre STREQUAL "ENTETES_JUCE")
        target_link_libraries(${nom} PUBLIC druvina_juce_entetes druvina_juce)
    elseif(genre STREQUAL "PLUGIN")
        target_include_directories(${nom} PRIVATE $<TARGET_PROPERTY:Druvina,INCLUDE_DIRECTORIES>)
        target_compile_definitions(${nom} PRIVATE $<TARGET_PROPERTY:Druvina,COMPILE_DEFINITIONS>)
        target_link_libraries(${nom} PUBLIC druvina_juce)
    elseif(NOT genre STREQUAL "SANS_JUCE")
        message(FATAL_ERROR "druvina_bibliotheque(${nom}): unknown kind ${genre}")
    endif()
endfunction()

# A program or test that uses the plug-in's code in the plug-in's configuration:
# it links the plug-in's library (our layers and JUCE) and gets its include paths
# and definitions.
function(druvina_utilise cible)
    target_link_libraries(${cible} PRIVATE Druvina DruvinaDonneesSiPresentes)
    target_include_directories(${cible} PRIVATE $<TARGET_PROPERTY:Druvina,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${cible} PRIVATE $<TARGET_PROPERTY:Druvina,COMPILE_DEFINITIONS>)
endfunction()
