# The plug-in's LV2 description (dsp.ttl), which JUCE's client writes.
#
# Included by the build: druvina_manifeste_lv2() gives the LV2 module its URI and
# completes the description after every link of the module.
# Run as a script (cmake -DTTL=path/dsp.ttl -DLICENCE=<uri> -P manifeste-lv2.cmake):
# completes the description with what JUCE's client has no setting for:
# - the plug-in class: a dynamics processor, where hosts file it (JUCE writes only
#   lv2:Plugin, which hosts list as a bare "Plugin");
# - the licence (doap:license).
if(NOT CMAKE_SCRIPT_MODE_FILE)
    function(druvina_manifeste_lv2)
        if(NOT TARGET Druvina_LV2)
            return()
        endif()
        # JUCE 7.0.5's LV2 client reads its URI before the header that CMake writes for
        # it, and falls back to the bare product name: the bundle would then describe
        # <Druvina> and not DRUVINA_LV2URI.
        target_compile_definitions(Druvina_LV2 PRIVATE JucePlugin_LV2URI="${DRUVINA_LV2URI}")
        # The same client gives the plug-in no class and no licence: both are added
        # once the manifest exists.
        add_custom_command(TARGET Druvina_LV2 POST_BUILD
            COMMAND ${CMAKE_COMMAND} -DTTL=$<TARGET_FILE_DIR:Druvina_LV2>/dsp.ttl -DLICENCE=${DRUVINA_LICENCE}
                    -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
            VERBATIM)
    endfunction()
    return()
endif()

cmake_minimum_required(VERSION 3.22)
file(READ "${TTL}" texte)
set(avant "\ta lv2:Plugin , doap:Project ;\n")
string(FIND "${texte}" "${avant}" position)
if(position EQUAL -1)
    message(FATAL_ERROR "${TTL}: the plug-in's class line is not where JUCE's client writes it")
endif()
string(REPLACE "${avant}"
    "\ta lv2:Plugin , lv2:DynamicsPlugin , doap:Project ;\n\tdoap:license <${LICENCE}> ;\n"
    texte "${texte}")
file(WRITE "${TTL}" "${texte}")
