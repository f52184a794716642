# Install for one user: `cmake --install build --prefix ~/.local`. The settings file lives
# beside the executable, so the executable gets a folder of its own where the user can write:
#   <prefix>/lib/tindor-light/Tindor light     the player
#   <prefix>/lib/tindor-light/uninstall        removes exactly what is listed here
#   <prefix>/bin/tindor-light                  a link to the player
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

install(TARGETS tindor_light RUNTIME DESTINATION ${TINDOR_PLAYER_FOLDER})

# A relative link, so the prefix can be any folder.
file(MAKE_DIRECTORY ${TINDOR_STAGE})
file(CREATE_LINK "../${TINDOR_PLAYER_FOLDER}/${TINDOR_PLAYER_NAME}" ${TINDOR_STAGE}/tindor-light
     SYMBOLIC)
install(FILES ${TINDOR_STAGE}/tindor-light DESTINATION bin)

set(installed "${TINDOR_PLAYER_FOLDER}/${TINDOR_PLAYER_NAME}" "${TINDOR_PLAYER_FOLDER}/uninstall"
    bin/tindor-light share/applications/tindor-light.desktop)
foreach(size IN LISTS TINDOR_ICON_SIZES)
    install(FILES ${TINDOR_PACKAGING}/icons/tindor-light-${size}.png
            DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME tindor-light.png)
    list(APPEND installed share/icons/hicolor/${size}x${size}/apps/tindor-light.png)
endforeach()

list(JOIN installed "\n" TINDOR_INSTALLED_FILES)
configure_file(${TINDOR_PACKAGING}/uninstall.in ${TINDOR_STAGE}/uninstall @ONLY)
install(PROGRAMS ${TINDOR_STAGE}/uninstall DESTINATION ${TINDOR_PLAYER_FOLDER})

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
")
