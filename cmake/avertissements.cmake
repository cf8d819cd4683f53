# JUCE's own sources and headers are built as they come and warn by the hundred
# with our flags: their warnings are silenced, ours stay on. The module headers
# are system headers for every target of the given folders, and JUCE's .cpp files
# (the modules and the format wrappers, whichever target compiles them) build
# without warnings. Called last, once every target exists.
function(druvina_taire_juce)
    set(dossiers ${ARGN})
    foreach(dossier ${dossiers})
        get_property(cibles DIRECTORY ${dossier} PROPERTY BUILDSYSTEM_TARGETS)
        foreach(cible ${cibles})
            get_target_property(type ${cible} TYPE)
            if(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT type STREQUAL "UTILITY")
                target_include_directories(${cible} SYSTEM PRIVATE ${JUCE_MODULES_DIR})
            endif()
        endforeach()
    endforeach()
    set(client ${CMAKE_BINARY_DIR}/correctifs-juce/juce_audio_plugin_client)
    file(GLOB sources ${JUCE_MODULES_DIR}/*/*.cpp ${JUCE_MODULES_DIR}/juce_audio_plugin_client/LV2/*.cpp
        ${client}/*.cpp ${client}/LV2/*.cpp)
    set_source_files_properties(${sources} DIRECTORY ${dossiers} PROPERTIES COMPILE_OPTIONS -w)
endfunction()
