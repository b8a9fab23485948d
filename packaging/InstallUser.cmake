# Copies the built plug-ins and the VST3 presets into the home folder of
# whoever runs the build:
#   cmake -DVST3=path/Moray.vst3 -DLV2=path/Moray.lv2 -DCLAP=path/Moray.clap -DVST3_PRESETS=dir -P InstallUser.cmake
# A bundle or preset folder already there is replaced as a whole, so no file
# of an older build stays behind.
foreach(pair "VST3;.vst3" "LV2;.lv2")
    list(GET pair 0 kind)
    list(GET pair 1 folder)
    set(bundle "${${kind}}")
    if(NOT IS_DIRECTORY "${bundle}")
        message(FATAL_ERROR "${bundle} has not been built")
    endif()

    get_filename_component(name "${bundle}" NAME)
    set(target "$ENV{HOME}/${folder}")
    file(MAKE_DIRECTORY "${target}")
    file(REMOVE_RECURSE "${target}/${name}")
    file(COPY "${bundle}" DESTINATION "${target}")
    message(STATUS "Installed ${target}/${name}")
endforeach()

# A CLAP is one file; it replaces an older one in place.
if(NOT EXISTS "${CLAP}" OR IS_DIRECTORY "${CLAP}")
    message(FATAL_ERROR "${CLAP} has not been built")
endif()
file(MAKE_DIRECTORY "$ENV{HOME}/.clap")
file(COPY_FILE "${CLAP}" "$ENV{HOME}/.clap/Moray.clap")
message(STATUS "Installed $ENV{HOME}/.clap/Moray.clap")

set(presets "$ENV{HOME}/.vst3/presets/Cove Audio/Moray")
file(GLOB preset_files "${VST3_PRESETS}/*.vstpreset")
if(NOT preset_files)
    message(FATAL_ERROR "${VST3_PRESETS} holds no .vstpreset files")
endif()
file(REMOVE_RECURSE "${presets}")
file(MAKE_DIRECTORY "${presets}")
file(COPY ${preset_files} DESTINATION "${presets}")
message(STATUS "Installed ${presets}")
