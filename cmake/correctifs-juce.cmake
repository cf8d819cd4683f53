# JUCE 7.0.5's plug-in client trusts what a host hands it (the VST3 wrapper reads
# its state trailer with the size and counts it finds there, takes an integer from a
# message as its controller's address, lets the SDK's exceptions reach the host, and
# calls back into the host from inside setComponentState), and its VST3 wrapper
# copies a channel map, allocating, on every process call; its Linux message
# thread polls its queue every millisecond when the host runs no loop of its own; its Linux
# window peer clears every repainted area of its image even under an opaque component. The
# wrappers are compiled from a copy of Debian's client module, and of the one header of
# juce_audio_processors that they share with the hosting code (only the wrapper
# instantiates what the patch changes there), and the plug-in's JUCE from a copy of
# juce_gui_basics (the hosting side keeps Debian's), with the patches of correctifs-juce/
# applied (paths from the modules folder); the copy is made again only when the
# patches or JUCE change.
function(druvina_corriger_client_plugin)
    get_target_property(modules juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
    set(original "${modules}/juce_audio_plugin_client")
    set(racine "${CMAKE_BINARY_DIR}/correctifs-juce")
    set(copie "${racine}/juce_audio_plugin_client")
    set(entete "juce_audio_processors/format_types/juce_VST3Common.h")
    file(GLOB correctifs CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/correctifs-juce/*.patch")
    list(SORT correctifs)
    set(empreinte "${JUCE_VERSION} ${original}")
    foreach(correctif IN LISTS correctifs)
        file(SHA256 "${correctif}" somme)
        string(APPEND empreinte " ${somme}")
    endforeach()
    set(temoin "${racine}/empreinte")
    if(EXISTS "${temoin}")
        file(READ "${temoin}" ancienne)
    endif()
    if(NOT "${ancienne}" STREQUAL "${empreinte}")
        file(REMOVE_RECURSE "${racine}")
        file(COPY "${original}" DESTINATION "${racine}")
        get_filename_component(dossierEntete "${racine}/${entete}" DIRECTORY)
        file(COPY "${modules}/${entete}" DESTINATION "${dossierEntete}")
        file(COPY "${modules}/juce_gui_basics" DESTINATION "${racine}")
        foreach(correctif IN LISTS correctifs)
            execute_process(COMMAND patch -p1 --forward --quiet -i "${correctif}"
                WORKING_DIRECTORY "${racine}" RESULT_VARIABLE echec)
            if(echec)
                message(FATAL_ERROR "${correctif} does not apply to JUCE's modules in ${modules}")
            endif()
        endforeach()
        file(WRITE "${temoin}" "${empreinte}")
    endif()
    # juce_gui_basics' sources are compiled by every target that links the module:
    # the copy's for the plug-in's configuration, Debian's for the hosting side. Its
    # headers are unchanged, so code compiled against Debian's headers links with it.
    string(SHA1 signature "${empreinte}")
    string(SUBSTRING "${signature}" 0 12 signature)
    get_target_property(sources juce_gui_basics INTERFACE_SOURCES)
    set(choisies)
    foreach(source IN LISTS sources)
        string(REGEX REPLACE "^${modules}/juce_gui_basics/" "${racine}/juce_gui_basics/" copieSource "${source}")
        if(copieSource STREQUAL source)
            list(APPEND choisies "${source}")
        else()
            list(APPEND choisies "$<IF:$<BOOL:$<TARGET_PROPERTY:DRUVINA_HEBERGEMENT>>,${source},${copieSource}>")
            set_source_files_properties("${copieSource}" PROPERTIES COMPILE_DEFINITIONS DRUVINA_CORRECTIFS_JUCE=${signature})
        endif()
    endforeach()
    set_target_properties(juce_gui_basics PROPERTIES INTERFACE_SOURCES "${choisies}")

    foreach(format VST3 LV2)
        if(TARGET juce_audio_plugin_client_${format})
            get_target_property(sources juce_audio_plugin_client_${format} INTERFACE_SOURCES)
            list(TRANSFORM sources REPLACE "^${original}/" "${copie}/")
            set_target_properties(juce_audio_plugin_client_${format} PROPERTIES INTERFACE_SOURCES "${sources}")
        endif()
        # The wrapper includes the module's headers, and the shared one, by their
        # module path: those must be the copy's, or a compiler that tells files apart
        # by their path (clang) meets each header twice.
        # The patches' fingerprint on the command line: a compiler cache would
        # otherwise take the copied header for the original it shadows.
        if(TARGET Druvina_${format})
            target_include_directories(Druvina_${format} BEFORE PRIVATE "${racine}")
            target_compile_definitions(Druvina_${format} PRIVATE DRUVINA_CORRECTIFS_JUCE=${signature})
        endif()
    endforeach()
endfunction()
