# Completes the plug-in's LV2 description (dsp.ttl) that JUCE's client writes with
# what it has no setting for:
# - the plug-in class: a dynamics processor, where hosts file it (JUCE writes only
#   lv2:Plugin, which hosts list as a bare "Plugin");
# - the licence (doap:license).
# Usage: cmake -DTTL=path/dsp.ttl -DLICENCE=<uri> -P manifeste-lv2.cmake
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
