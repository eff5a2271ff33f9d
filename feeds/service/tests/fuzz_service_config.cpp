// Environment and options files from outside, read by a whole start of the service (Init with
// everything: the options, the storage choice, the built-in lists, the languages and the skin)
// on a device of its own. The input is the environment file, then a line "----" and the options
// file.
#include <cstdint>
#include <string>

#include "feeds/service/pelmo_rss_app.h"
#include "feeds/service/tests/fuzz_support.h"
#include "platform/api/files.h"
#include "platform/api/library.h"
#include "platform/base/text.h"

namespace {

void WriteText(const std::u16string& path, const std::u16string& text) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const std::string bytes = platform::utf16_to_utf8(text);
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz_support::FuzzDevice device("service-config", true);
  const std::u16string input = fuzz_support::InputText(data, size);
  const auto split = input.find(u"\n----\n");
  const std::u16string environment = input.substr(0, split);
  const std::u16string options = split == std::u16string::npos ? std::u16string() : input.substr(split + 6);

  WCHAR program[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, program, MAX_PATH);
  const std::u16string folder = ProgramFolderOf(platform::u16_view(program));
  WriteText(folder + kEnvironmentFileName, environment);
  {
    CPelmoRssApp app;
    if (app.Init(kInitEnvironment) == 0 && !app.environment.fileConfig.empty()) {
      if (!options.empty()) WriteText(app.environment.fileConfig, options);
      app.Init(kInitOptions);
    }
  }
  CPelmoRssApp app;
  app.Init(kInitAll);
  for (const std::u16string* file : {&app.environment.fileConfig, &app.environment.fileChannel,
                                     &app.environment.filePreDefine})
    if (!file->empty()) DeleteFileW(file->c_str());
  return 0;
}
