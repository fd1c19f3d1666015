// fuzz_rtf_reader_replay FILE|FOLDER...: runs the fuzz target once over each file (each file of a
// folder), so a corpus or a crash file is checked in every build, without a fuzzing compiler.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

int replay(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "fuzz_rtf_reader_replay: cannot read %s\n", file.c_str());
    return 1;
  }
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int failed = 0, files = 0;
  for (int i = 1; i < argc; i++) {
    std::error_code ec;
    if (std::filesystem::is_directory(argv[i], ec)) {
      for (const auto& entry : std::filesystem::directory_iterator(argv[i]))
        if (entry.is_regular_file()) failed += replay(entry.path()), files++;
    } else {
      failed += replay(argv[i]);
      files++;
    }
  }
  std::printf("fuzz_rtf_reader_replay: %d files, %d unreadable\n", files, failed);
  return failed || files == 0 ? 1 : 0;
}
