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
