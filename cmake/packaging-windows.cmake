# The Windows zip: the headless runner, the README's Windows section and the
# licence. Included at the end of the top-level CMakeLists.txt.
set(VELMAR_ZIP_NAME velmar4-dbtest-${PROJECT_VERSION}-windows-x64)
set(VELMAR_ZIP_DIR ${CMAKE_BINARY_DIR}/zip/${VELMAR_ZIP_NAME})

# The README's section "## Windows", to its end, with Windows line ends.
file(READ ${PROJECT_SOURCE_DIR}/README.md VELMAR_README)
string(FIND "${VELMAR_README}" "\n## Windows\n" VELMAR_WINDOWS_AT)
if(VELMAR_WINDOWS_AT EQUAL -1)
    message(FATAL_ERROR "README.md has no section \"## Windows\"")
endif()
math(EXPR VELMAR_WINDOWS_AT "${VELMAR_WINDOWS_AT} + 1")
string(SUBSTRING "${VELMAR_README}" ${VELMAR_WINDOWS_AT} -1 VELMAR_WINDOWS_TEXT)
string(FIND "${VELMAR_WINDOWS_TEXT}" "\n## " VELMAR_WINDOWS_END)
string(SUBSTRING "${VELMAR_WINDOWS_TEXT}" 0 ${VELMAR_WINDOWS_END} VELMAR_WINDOWS_TEXT)
string(REPLACE "\n" "\r\n" VELMAR_WINDOWS_TEXT "${VELMAR_WINDOWS_TEXT}\n")
file(WRITE ${CMAKE_BINARY_DIR}/README-windows.txt "${VELMAR_WINDOWS_TEXT}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/README.md)

file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/zip)
add_custom_target(windows_zip ALL
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${VELMAR_ZIP_DIR}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VELMAR_ZIP_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:velmar4-dbtest-cli> ${VELMAR_ZIP_DIR}/
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/README-windows.txt
            ${VELMAR_ZIP_DIR}/README.txt
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/packaging/copyright
            ${VELMAR_ZIP_DIR}/LICENSE.txt
    COMMAND ${CMAKE_COMMAND} -E tar cf ${CMAKE_BINARY_DIR}/${VELMAR_ZIP_NAME}.zip --format=zip
            ${VELMAR_ZIP_NAME}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/zip
    DEPENDS velmar4-dbtest-cli
    COMMENT "Packing ${VELMAR_ZIP_NAME}.zip")
