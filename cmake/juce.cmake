# JUCE as Debian installs it, and the ways our code sees it.
#
# JUCE's module sources are compiled once per configuration: the plug-in's (the
# "Druvina" target of juce_add_plugin) and the hosting side's (druvina_hote,
# hebergement.cmake). Our own libraries use JUCE's classes through its headers
# only and are compiled once, in one of two configurations:
# - druvina_juce_entetes: the headers with what both configurations share (the
#   module list, the settings below, debug or not). The switches that differ
#   (hosting formats, standalone application, modal loops) only add or remove
#   functions and classes, never a member or a virtual function of a class our
#   code uses, so one object file serves both sides.
# - the plug-in's own configuration, for plugin/ and editor/
#   (druvina_bibliotheque(... PLUGIN), bibliotheques.cmake).
# Which JUCE a program links is decided by the program: druvina_juce below.

# mingw GCC cannot align its stack to 32 bytes, yet spills AVX registers with
# aligned moves (the engine's AVX2 loop): the assembler makes them unaligned.
if(MINGW)
    add_compile_options(-Wa,-muse-unaligned-vector-move)
endif()

find_package(JUCE 7.0.5 CONFIG REQUIRED)

# Debian's JUCE decodes images with the system's libpng and libjpeg; the static
# libraries below must hand them on to whatever links them.
find_package(PkgConfig REQUIRED)
pkg_check_modules(DRUVINA_IMAGES REQUIRED IMPORTED_TARGET libpng libjpeg)

# Debian's JUCE does not link its FLAC and Ogg readers; no web view, no curl.
set(DRUVINA_JUCE_DEFINITIONS
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

# The modules both configurations build; the module targets' usage requirements
# are read, not linked (linking one would compile its sources into the library).
set(DRUVINA_MODULES_JUCE juce::juce_audio_processors juce::juce_audio_formats juce::juce_gui_extra)

add_library(druvina_juce_entetes INTERFACE)
target_include_directories(druvina_juce_entetes SYSTEM INTERFACE ${JUCE_MODULES_DIR})
foreach(module ${DRUVINA_MODULES_JUCE})
    target_include_directories(druvina_juce_entetes SYSTEM INTERFACE
        $<TARGET_PROPERTY:${module},INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_definitions(druvina_juce_entetes INTERFACE
        $<TARGET_PROPERTY:${module},INTERFACE_COMPILE_DEFINITIONS>)
endforeach()
target_compile_definitions(druvina_juce_entetes INTERFACE
    ${DRUVINA_JUCE_DEFINITIONS}
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    $<IF:$<CONFIG:Debug>,DEBUG=1 _DEBUG=1,NDEBUG=1 _NDEBUG=1>)

# The JUCE a program links: the hosting side's for the programs that use
# druvina_hote (druvina_hote_utilise sets DRUVINA_HEBERGEMENT on them), the
# plug-in's for every other. Our libraries link this instead of a JUCE of their
# own, so the chosen one comes after them on every link line.
add_library(druvina_juce INTERFACE)
target_link_libraries(druvina_juce INTERFACE
    "$<LINK_ONLY:$<IF:$<BOOL:$<TARGET_PROPERTY:DRUVINA_HEBERGEMENT>>,druvina_hote,Druvina>>")
