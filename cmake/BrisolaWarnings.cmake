# One set of warnings for all of our own targets.
add_library(brisola_warnings INTERFACE)
target_compile_options(brisola_warnings INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor>
  $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra>)
add_library(brisola::warnings ALIAS brisola_warnings)
