# The sanitizer trees: DRUVINA_SANITIZE is "address" (ASan + UBSan), "thread" (TSan)
# or "fuzzer" (libFuzzer with ASan + UBSan, clang only), for a test-only build tree
# (scripts/asan.sh, tsan.sh, fuzz.sh); empty for the release trees.
set(DRUVINA_SANITIZE "" CACHE STRING "Sanitizer build: empty, address, thread or fuzzer")
if(DRUVINA_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(DRUVINA_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(DRUVINA_SANITIZE STREQUAL "fuzzer")
    # libFuzzer (clang): coverage everywhere, ASan + UBSan. The vptr check is left out:
    # JUCE's VST3 wrapper and hosting cast across the module boundary on purpose. The
    # function-type check is left out too: the LV2 libraries JUCE builds as C++ call
    # their sinks through pointers typed with void* handles, the usual C idiom.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=vptr,function
                        -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined -fno-sanitize=vptr,function)
elseif(NOT DRUVINA_SANITIZE STREQUAL "")
    message(FATAL_ERROR "DRUVINA_SANITIZE=${DRUVINA_SANITIZE}: expected address, thread or fuzzer")
endif()

# The fuzz tree's plug-in modules: the sanitizer runtime comes from the fuzz target
# that loads them. Called once the modules exist.
function(druvina_modules_fuzz)
    if(DRUVINA_SANITIZE STREQUAL "fuzzer")
        foreach(format VST3 LV2)
            if(TARGET Druvina_${format})
                target_link_options(Druvina_${format} PRIVATE -Wl,-z,undefs)
            endif()
        endforeach()
    endif()
endfunction()
