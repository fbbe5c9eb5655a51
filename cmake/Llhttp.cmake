# Debian's node-llhttp ships the parser as C sources; build them as our own static library.
find_path(LLHTTP_INCLUDE_DIR llhttp.h PATHS /usr/share/include/llhttp /usr/include/llhttp REQUIRED)
find_file(LLHTTP_API_C api.c PATHS /usr/share/llhttp REQUIRED NO_DEFAULT_PATH)
find_file(LLHTTP_HTTP_C http.c PATHS /usr/share/llhttp REQUIRED NO_DEFAULT_PATH)
find_file(LLHTTP_LLHTTP_C llhttp.c PATHS /usr/share/llhttp REQUIRED NO_DEFAULT_PATH)
add_library(llhttp STATIC ${LLHTTP_API_C} ${LLHTTP_HTTP_C} ${LLHTTP_LLHTTP_C})
target_include_directories(llhttp SYSTEM PUBLIC ${LLHTTP_INCLUDE_DIR})
set_target_properties(llhttp PROPERTIES POSITION_INDEPENDENT_CODE ON C_STANDARD 99)
target_compile_options(llhttp PRIVATE -w)
# The webhook server faces the internet through the tunnel, so the parser runs in
# its strict mode: a lone CR in the head, chunk data not followed by CRLF, white
# space inside a header name and raw bytes of 0x80 and above in the request
# target are refused instead of being read some forgiving way (which could move
# the body boundary). PUBLIC so every user of llhttp.h sees the same setting.
target_compile_definitions(llhttp PUBLIC LLHTTP_STRICT_MODE=1)
