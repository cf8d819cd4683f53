# The hosting side: JUCE in its hosting configuration (VST3 and LV2 hosting on, a
# standalone application with modal loops) with our host library (tools/hote/lib),
# used by the command-line host, the benchmarks through the host boundary and the
# tests that load the built bundles as a DAW would. JUCE's classes are compiled
# once per configuration and program, so this side has a JUCE of its own; our
# layers (Auto and the analysis, the parameters, the state guard, the engine) are
# the same libraries the plug-in links (juce.cmake says why one object file serves
# both).
function(druvina_hebergement)
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/hote/lib/*.cpp)
    add_library(druvina_hote STATIC ${sources})
    set_target_properties(druvina_hote PROPERTIES DRUVINA_HEBERGEMENT ON)
    target_include_directories(druvina_hote PUBLIC ${CMAKE_SOURCE_DIR}/tools/hote/lib ${CMAKE_SOURCE_DIR})
    target_compile_definitions(druvina_hote PUBLIC
        ${DRUVINA_JUCE_DEFINITIONS}
        JUCE_PLUGINHOST_VST3=1
        $<$<NOT:$<BOOL:${WIN32}>>:JUCE_PLUGINHOST_LV2=1>
        JUCE_STANDALONE_APPLICATION=1
        JUCE_MODAL_LOOPS_PERMITTED=1)
    if(NOT WIN32)
        find_package(X11 REQUIRED)
        target_link_libraries(druvina_hote PUBLIC X11::X11)
    endif()
    target_link_libraries(druvina_hote
        PUBLIC
            druvina_autoreglage
            druvina_plugin # the state guard only: the processor stays out of the host
            PkgConfig::DRUVINA_IMAGES
        PRIVATE
            ${DRUVINA_MODULES_JUCE}
        PUBLIC
            juce::juce_recommended_config_flags
            juce::juce_recommended_warning_flags)
    if(WIN32)
        # mingw's static zlib; no mingw runtime DLL beside the host: a Windows machine has none.
        target_link_libraries(druvina_hote PUBLIC z)
        target_link_options(druvina_hote INTERFACE -static)
    endif()
endfunction()

# A program on the hosting side: JUCE in the hosting configuration, with its
# include paths and definitions.
function(druvina_hote_utilise cible)
    set_target_properties(${cible} PROPERTIES DRUVINA_HEBERGEMENT ON)
    target_link_libraries(${cible} PRIVATE druvina_hote)
    target_include_directories(${cible} PRIVATE $<TARGET_PROPERTY:druvina_hote,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${cible} PRIVATE $<TARGET_PROPERTY:druvina_hote,COMPILE_DEFINITIONS>)
endfunction()
