# The Lucide glyphs of the pinned lucide-static package (package.json), which
# scripts/setup installs with npm ci. Both the views' icons and the rich-menu
# renderer take their SVGs from here.
include_guard(GLOBAL)

set(VORSK_LUCIDE_ICONS "${PROJECT_SOURCE_DIR}/node_modules/lucide-static/icons" CACHE PATH
    "Folder of the Lucide SVG glyphs (node_modules/lucide-static/icons)")
# A tree set up before the icons were added has no node_modules yet: install
# the pinned packages once, as scripts/setup would.
if(NOT EXISTS "${VORSK_LUCIDE_ICONS}" AND EXISTS "${PROJECT_SOURCE_DIR}/package-lock.json")
  find_program(NPM_EXECUTABLE npm)
  if(NPM_EXECUTABLE)
    message(STATUS "Installing the pinned npm data packages (npm ci)")
    execute_process(COMMAND "${NPM_EXECUTABLE}" ci --no-audit --no-fund
                    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}" RESULT_VARIABLE npm_result)
    if(NOT npm_result EQUAL 0)
      message(FATAL_ERROR "npm ci failed (${npm_result}); run scripts/setup")
    endif()
  endif()
endif()
