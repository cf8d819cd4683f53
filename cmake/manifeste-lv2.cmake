# Completes the plug-in's LV2 description (dsp.ttl) that JUCE 7.0.5 writes:
# - the plug-in class: a dynamics processor, where hosts file it (JUCE writes only
#   lv2:Plugin, which hosts list as a bare "Plugin");
# - the scale points of every enumeration, rewritten in the parameter's own units: the k-th of n points of a parameter whose range is
# minimum … maximum gets minimum + k·(maximum − minimum)/(n − 1). JUCE 7.0.5
# writes them normalised (k/(n − 1)), which for a choice of three (0 … 2) puts
# "High" at 1, where the plug-in reads "Low". Ranges are whole numbers here;
# a parameter whose points do not fall on whole numbers is left as it is.
# Usage: cmake -DTTL=path/dsp.ttl -P manifeste-lv2.cmake
cmake_minimum_required(VERSION 3.22)
file(READ "${TTL}" texte)
string(REPLACE "\ta lv2:Plugin ;" "\ta lv2:Plugin , lv2:DynamicsPlugin ;" texte "${texte}")
set(sortie "")

while(TRUE)
    string(FIND "${texte}" "lv2:scalePoint" debut)
    if(debut EQUAL -1)
        break()
    endif()
    string(SUBSTRING "${texte}" 0 ${debut} avant)
    string(SUBSTRING "${texte}" ${debut} -1 reste)
    string(FIND "${reste}" " .\n" fin)
    string(SUBSTRING "${reste}" 0 ${fin} points)
    string(SUBSTRING "${reste}" ${fin} -1 texte)

    # The range of this parameter: the last minimum and maximum before its points.
    string(FIND "${avant}" "lv2:minimum " posMin REVERSE)
    string(FIND "${avant}" "lv2:maximum " posMax REVERSE)
    string(SUBSTRING "${avant}" ${posMin} -1 queueMin)
    string(SUBSTRING "${avant}" ${posMax} -1 queueMax)
    string(REGEX MATCH "^lv2:minimum (-?[0-9]+)[ \t\n;]" m "${queueMin}")
    set(minimum "${CMAKE_MATCH_1}")
    string(REGEX MATCH "^lv2:maximum (-?[0-9]+)[ \t\n;]" m "${queueMax}")
    set(maximum "${CMAKE_MATCH_1}")
    string(REGEX MATCHALL "rdf:value [^ ]+ " valeurs "${points}")
    list(LENGTH valeurs n)

    set(nouveaux "${points}")
    if(NOT minimum STREQUAL "" AND NOT maximum STREQUAL "" AND n GREATER 1)
        math(EXPR ecart "${maximum} - ${minimum}")
        math(EXPR intervalles "${n} - 1")
        math(EXPR resteDivision "${ecart} % ${intervalles}")
        if(resteDivision EQUAL 0)
            math(EXPR pas "${ecart} / ${intervalles}")
            set(nouveaux "")
            set(k 0)
            set(morceau "${points}")
            while(TRUE)
                string(FIND "${morceau}" "rdf:value " p)
                if(p EQUAL -1)
                    break()
                endif()
                string(SUBSTRING "${morceau}" 0 ${p} tete)
                string(SUBSTRING "${morceau}" ${p} -1 morceau)
                string(FIND "${morceau}" " ;" q)
                string(SUBSTRING "${morceau}" ${q} -1 morceau)
                math(EXPR valeur "${minimum} + ${k} * ${pas}")
                string(APPEND nouveaux "${tete}rdf:value ${valeur}")
                math(EXPR k "${k} + 1")
            endwhile()
            string(APPEND nouveaux "${morceau}")
        endif()
    endif()
    string(APPEND sortie "${avant}${nouveaux}")
endwhile()

string(APPEND sortie "${texte}")
file(WRITE "${TTL}" "${sortie}")
