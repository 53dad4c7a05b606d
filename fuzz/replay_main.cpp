// Replays kept fuzzing inputs through a harness without libFuzzer: every
// regular file under the folders (or the files) given, in name order. A
// crash or a sanitizer report fails the run; so does an empty corpus.
//
// Each input is read on a thread with the smallest stack any reader runs on
// in the program, a Mac worker thread's 512 KB, so that a kept input nested
// deep enough to exhaust that stack fails here, not only on the far larger
// stack of a main thread.
#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

constexpr std::size_t kWorkerStack = 512u << 10;

bool replay_on_small_stack(const std::string& bytes) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  int rc = pthread_attr_setstacksize(&attr, kWorkerStack);
  pthread_t thread;
  const auto body = [](void* p) -> void* {
    const auto* input = static_cast<const std::string*>(p);
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input->data()), input->size());
    return nullptr;
  };
  if (rc == 0) rc = pthread_create(&thread, &attr, body, const_cast<std::string*>(&bytes));
  pthread_attr_destroy(&attr);
  if (rc != 0) return false;
  pthread_join(thread, nullptr);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  for (int i = 1; i < argc; ++i) {
    fs::path p = argv[i];
    if (fs::is_directory(p)) {
      for (const auto& e : fs::recursive_directory_iterator(p))
        if (e.is_regular_file()) files.push_back(e.path());
    } else if (fs::is_regular_file(p)) {
      files.push_back(p);
    }
  }
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    std::fprintf(stderr, "no inputs to replay\n");
    return 1;
  }
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::fprintf(stderr, "%s\n", f.c_str());
    if (!replay_on_small_stack(bytes)) {
      std::fprintf(stderr, "cannot start a thread to replay on\n");
      return 1;
    }
  }
  std::printf("replayed %zu inputs\n", files.size());
  return 0;
}
