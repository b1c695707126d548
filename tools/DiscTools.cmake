# The disc-image maker: a library the tests use, and the programs that make
# PS-X EXEs and disc images from host files. Included by tools/CMakeLists.txt
# and, for cross builds, by the build-machine project in tools/build-machine/.
add_library(corvane_discimage STATIC ${CMAKE_CURRENT_LIST_DIR}/discimage.cpp)
target_include_directories(corvane_discimage PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/../src)
target_link_libraries(corvane_discimage PUBLIC ZLIB::ZLIB)
add_executable(corvane-make-disc ${CMAKE_CURRENT_LIST_DIR}/corvane-make-disc.cpp)
target_link_libraries(corvane-make-disc PRIVATE corvane_discimage)
add_executable(corvane-make-exe ${CMAKE_CURRENT_LIST_DIR}/corvane-make-exe.cpp)
target_link_libraries(corvane-make-exe PRIVATE corvane_discimage)
