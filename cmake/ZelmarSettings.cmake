# Compiler settings every target of the project shares, through one interface
# target so that each folder only has to link it.
add_library(zelmar_settings INTERFACE)
add_library(Zelmar::settings ALIAS zelmar_settings)

target_compile_options(zelmar_settings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
  -Wcast-qual -Woverloaded-virtual -Wformat=2 -Wimplicit-fallthrough)

option(ZELMAR_WERROR "Treat warnings as errors" ON)
if(ZELMAR_WERROR)
  target_compile_options(zelmar_settings INTERFACE -Werror)
endif()

target_compile_definitions(zelmar_settings INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_NO_CAST_FROM_BYTEARRAY
  QT_USE_QSTRINGBUILDER
  QT_NO_KEYWORDS
  QT_NO_URL_CAST_FROM_STRING
  QT_STRICT_ITERATORS
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)

target_link_options(zelmar_settings INTERFACE -Wl,--no-undefined)

# Sanitizers for the whole build, as a comma-separated list for -fsanitize=
# ("address,undefined"): every target of the tree, libraries, programs and
# tests alike, is built and linked with them. Any undefined behaviour stops
# the program instead of being reported and passed over. scripts/test.sh
# runs the platform and application-server tests so, in a Debug build of
# their own.
set(ZELMAR_SANITIZE "" CACHE STRING "Sanitizers to build with, for -fsanitize= (e.g. address,undefined)")
if(ZELMAR_SANITIZE)
  add_compile_options(-fsanitize=${ZELMAR_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${ZELMAR_SANITIZE})
endif()
