# Install for one user: `cmake --install build --prefix ~/.local`. The settings file lives
# beside the executable, so the executable gets a folder of its own where the user can write:
#   <prefix>/lib/tindor-light/Tindor light     the player
#   <prefix>/lib/tindor-light/tindor-play, tindor-playlist   the tools (tools/)
#   <prefix>/lib/tindor-light/libraries/       the four engine libraries the tools load
#   <prefix>/lib/tindor-light/uninstall        removes exactly what is listed here
#   <prefix>/bin/tindor-light, tindor-play, tindor-playlist   links to those three
#   <prefix>/share/applications/tindor-light.desktop
#   <prefix>/share/icons/hicolor/<n>x<n>/apps/tindor-light.png, n = 16 ... 256
if(NOT TARGET tindor_light)
    return()
endif()

set(TINDOR_PLAYER_NAME "Tindor light")
set(TINDOR_PLAYER_FOLDER lib/tindor-light)
set(TINDOR_ICON_SIZES 16 22 24 32 48 64 128 256)
set(TINDOR_PACKAGING ${PROJECT_SOURCE_DIR}/packaging)
set(TINDOR_STAGE ${CMAKE_BINARY_DIR}/install-stage)

# The folders the install may make, parents first: those missing now are the install's own,
# and the uninstall removes them again when they are left empty. A folder an earlier install
# made stays on that install's list.
set(folders bin lib ${TINDOR_PLAYER_FOLDER} ${TINDOR_PLAYER_FOLDER}/libraries share
    share/applications share/icons share/icons/hicolor)
foreach(size IN LISTS TINDOR_ICON_SIZES)
    list(APPEND folders share/icons/hicolor/${size}x${size}
         share/icons/hicolor/${size}x${size}/apps)
endforeach()
install(CODE "
    set(tindor_made_folders)
    set(tindor_made_cache OFF)
    set(old \"\${CMAKE_INSTALL_PREFIX}/${TINDOR_PLAYER_FOLDER}/uninstall\")
    if(EXISTS \"\${old}\")
        file(STRINGS \"\${old}\" lines)
        set(inside OFF)
        foreach(line IN LISTS lines)
            if(line STREQUAL \"share/applications/mimeinfo.cache\")
                set(tindor_made_cache ON)
            elseif(line STREQUAL \"FOLDERS\")
                set(inside OFF)
            elseif(inside)
                list(PREPEND tindor_made_folders \"\${line}\")
            elseif(line MATCHES \"<<'FOLDERS'\$\")
                set(inside ON)
            endif()
        endforeach()
    endif()
    foreach(folder ${folders})
        if(NOT EXISTS \"\${CMAKE_INSTALL_PREFIX}/\${folder}\")
            list(APPEND tindor_made_folders \${folder})
        endif()
    endforeach()
")

install(TARGETS tindor_light RUNTIME DESTINATION ${TINDOR_PLAYER_FOLDER})

# A relative link, so the prefix can be any folder.
file(MAKE_DIRECTORY ${TINDOR_STAGE})
file(CREATE_LINK "../${TINDOR_PLAYER_FOLDER}/${TINDOR_PLAYER_NAME}" ${TINDOR_STAGE}/tindor-light
     SYMBOLIC)
install(FILES ${TINDOR_STAGE}/tindor-light DESTINATION bin)

set(installed "${TINDOR_PLAYER_FOLDER}/${TINDOR_PLAYER_NAME}" "${TINDOR_PLAYER_FOLDER}/uninstall"
    bin/tindor-light share/applications/tindor-light.desktop)

# The tools, installed as their commands are called; each finds the engine libraries in
# libraries/ beside itself.
set(tools tindor_play tindor-play playlist tindor-playlist)
while(tools)
    list(POP_FRONT tools target command)
    if(NOT TARGET ${target})
        continue()
    endif()
    install(PROGRAMS $<TARGET_FILE:${target}> DESTINATION ${TINDOR_PLAYER_FOLDER} RENAME ${command})
    file(CREATE_LINK "../${TINDOR_PLAYER_FOLDER}/${command}" ${TINDOR_STAGE}/${command} SYMBOLIC)
    install(FILES ${TINDOR_STAGE}/${command} DESTINATION bin)
    list(APPEND installed ${TINDOR_PLAYER_FOLDER}/${command} bin/${command})
endwhile()
foreach(library vexa vexo vexu vxaa)
    if(TARGET ${library})
        install(FILES $<TARGET_FILE:${library}> DESTINATION ${TINDOR_PLAYER_FOLDER}/libraries)
        list(APPEND installed ${TINDOR_PLAYER_FOLDER}/libraries/${library}.dll)
    endif()
endforeach()

foreach(size IN LISTS TINDOR_ICON_SIZES)
    install(FILES ${TINDOR_PACKAGING}/icons/tindor-light-${size}.png
            DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME tindor-light.png)
    list(APPEND installed share/icons/hicolor/${size}x${size}/apps/tindor-light.png)
endforeach()

# The entry names the executable by its absolute path, known only at install time (the
# prefix may be given then), quoted for the space in its name. The window class is the
# executable's file name: the desktop backend sets it so.
install(CODE "
    set(exec \"\${CMAKE_INSTALL_PREFIX}/${TINDOR_PLAYER_FOLDER}/${TINDOR_PLAYER_NAME}\")
    # Inside the quotes \\\\, \\\", \\` and \\$ are escaped; then the entry's own escape of \\\\.
    string(REPLACE \"\\\\\" \"\\\\\\\\\" exec \"\${exec}\")
    string(REPLACE \"\\\"\" \"\\\\\\\"\" exec \"\${exec}\")
    string(REPLACE \"`\" \"\\\\`\" exec \"\${exec}\")
    string(REPLACE \"\\$\" \"\\\\\\$\" exec \"\${exec}\")
    string(REPLACE \"\\\\\" \"\\\\\\\\\" exec \"\${exec}\")
    string(REPLACE \"%\" \"%%\" exec \"\${exec}\")
    set(TINDOR_DESKTOP_EXEC \"\\\"\${exec}\\\"\")
    set(TINDOR_WINDOW_CLASS \"${TINDOR_PLAYER_NAME}\")
    configure_file(\"${TINDOR_PACKAGING}/tindor-light.desktop.in\"
                   \"${TINDOR_STAGE}/tindor-light.desktop\" @ONLY)
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/share/applications\" TYPE FILE
         FILES \"${TINDOR_STAGE}/tindor-light.desktop\")
    # The desktop learns the entry's file types (\"Open with\") from the folder's cache.
    # A cache the install made is the install's own.
    find_program(update_database update-desktop-database)
    if(update_database)
        if(NOT EXISTS \"\${CMAKE_INSTALL_PREFIX}/share/applications/mimeinfo.cache\")
            set(tindor_made_cache ON)
        endif()
        execute_process(COMMAND \"\${update_database}\" -q
                                \"\${CMAKE_INSTALL_PREFIX}/share/applications\")
    endif()
")

# The uninstall names the folders the install made, children first, known only at install time.
list(JOIN installed "\n" TINDOR_INSTALLED_FILES)
install(CODE "
    set(TINDOR_INSTALLED_FILES \"${TINDOR_INSTALLED_FILES}\")
    if(tindor_made_cache)
        string(APPEND TINDOR_INSTALLED_FILES \"\\nshare/applications/mimeinfo.cache\")
    endif()
    list(REMOVE_DUPLICATES tindor_made_folders)
    list(REVERSE tindor_made_folders)
    list(JOIN tindor_made_folders \"\\n\" TINDOR_MADE_FOLDERS)
    configure_file(\"${TINDOR_PACKAGING}/uninstall.in\" \"${TINDOR_STAGE}/uninstall\" @ONLY)
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${TINDOR_PLAYER_FOLDER}\" TYPE PROGRAM
         FILES \"${TINDOR_STAGE}/uninstall\")
")
