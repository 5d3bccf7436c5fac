# Where the installed files live, relative to the prefix, and how a program finds its own.
#
#   bin/                     brisola, brisola-cli
#   lib/brisola/             liblame_enc.so, HHCtrl.ocx (private: no other program links them)
#   share/brisola/Помощь/    Помощь.chm
#
# The build folder keeps everything in bin/ instead. A program looks beside itself first and in
# the installed places second, so both layouts work from wherever the tree is copied to.
include(GNUInstallDirs)

set(BRISOLA_INSTALL_BINDIR bin)
set(BRISOLA_INSTALL_PRIVATE_LIBDIR lib/brisola)
set(BRISOLA_INSTALL_DATADIR share/brisola)

# Installed files get the ordinary modes whatever the builder's umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# brisola_program(target): a program the user runs. Its RUNPATH names only folders relative to
# itself, the same in the build folder and in the installed tree; never the build folder.
function(brisola_program target)
  set_target_properties(${target} PROPERTIES
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "\$ORIGIN;\$ORIGIN/../${BRISOLA_INSTALL_PRIVATE_LIBDIR}")
  install(TARGETS ${target} RUNTIME DESTINATION ${BRISOLA_INSTALL_BINDIR})
endfunction()

# brisola_private_library(target): a library or module the programs load from lib/brisola.
function(brisola_private_library target)
  install(TARGETS ${target} LIBRARY DESTINATION ${BRISOLA_INSTALL_PRIVATE_LIBDIR})
endfunction()
