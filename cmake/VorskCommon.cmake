# Settings shared by every target of the project.
add_library(vorsk_common_cfg INTERFACE)
target_compile_features(vorsk_common_cfg INTERFACE cxx_std_20)
target_compile_options(vorsk_common_cfg INTERFACE
  -Wall -Wextra -pedantic -Wcast-qual -Wcast-align -Woverloaded-virtual -Wnon-virtual-dtor
  $<$<BOOL:${VORSK_WERROR}>:-Werror>)
target_compile_definitions(vorsk_common_cfg INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_NO_CAST_FROM_BYTEARRAY
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_USE_QSTRINGBUILDER
  QT_STRICT_ITERATORS
  QT_NO_KEYWORDS
  QT_NO_FOREACH
  QT_DISABLE_DEPRECATED_BEFORE=0x060400
  $<$<CONFIG:Debug>:_GLIBCXX_ASSERTIONS>)
