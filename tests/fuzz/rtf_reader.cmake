# fuzz_rtf_reader: the RTF reader and writer on any bytes. Every build makes
# fuzz_rtf_reader_replay, which runs the target over files, and a test that replays the corpus in
# tests/data/fuzz/fuzz_rtf_reader/. With Clang and QH_FUZZ on, fuzz_rtf_reader is the libFuzzer
# program itself.
add_executable(fuzz_rtf_reader_replay ${CMAKE_CURRENT_LIST_DIR}/fuzz_rtf_reader.cpp
                                      ${CMAKE_CURRENT_LIST_DIR}/fuzz_rtf_reader_replay.cpp)
target_link_libraries(fuzz_rtf_reader_replay PRIVATE qh_ui)
add_test(NAME fuzz_rtf_reader_replay
         COMMAND fuzz_rtf_reader_replay ${CMAKE_SOURCE_DIR}/tests/data/fuzz/fuzz_rtf_reader)
set_tests_properties(fuzz_rtf_reader_replay PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen TIMEOUT 300)

if(QH_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(fuzz_rtf_reader ${CMAKE_CURRENT_LIST_DIR}/fuzz_rtf_reader.cpp)
  target_compile_options(fuzz_rtf_reader PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_rtf_reader PRIVATE -fsanitize=fuzzer)
  target_link_libraries(fuzz_rtf_reader PRIVATE qh_ui)
endif()
