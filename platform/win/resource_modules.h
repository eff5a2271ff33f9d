// Where resources come from: images that the build compiled into the program (registered at
// start by the generated source) and resource modules, device files that LoadLibraryW loaded as
// data. The loading calls (FindResource, LoadString, LoadIcon ...) look them up here.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/api/library.h"
#include "platform/base/result.h"
#include "platform/win/resource_image.h"

namespace platform {

// Registers a compiled resource image of the running program; the image stays in place for the
// life of the process. A damaged image is reported on standard error and left out.
// An image compiled into a shared object that a program loads with LoadLibraryW belongs to that
// library's module handle instead, and leaves when the library is unloaded.
struct ProgramResources {
  ProgramResources(const unsigned char* image, std::size_t size);
  ~ProgramResources();
  ProgramResources(const ProgramResources&) = delete;
  ProgramResources& operator=(const ProgramResources&) = delete;

 private:
  const unsigned char* image_;
};

namespace res {

// The resources of one module. Entries stay valid for the life of the process, so resource
// handles never dangle, even after the module is freed.
struct ModuleResources {
  std::vector<std::uint8_t> owned;  // a data file's bytes
  std::vector<std::vector<std::uint8_t>> images;  // copies of a shared object's compiled images
  std::vector<EntryView> entries;
};

// The module's resources: the program's for null or the program's handle, a data file's
// (read once), none for other modules. ERROR_RESOURCE_DATA_NOT_FOUND when there are none,
// ERROR_INVALID_HANDLE for a handle that is no module.
Result<std::shared_ptr<const ModuleResources>> resources_of(HMODULE module);

// A type or name as the calls take it: MAKEINTRESOURCE, "#123" or a text.
Key key_from(LPCWSTR name);

// The entry of that type and name, in the language asked for, else the UI language's, else the
// neutral one, else any. Sets the platform error when there is none.
const EntryView* find(HMODULE module, const Key& type, const Key& name, std::optional<WORD> language = std::nullopt);

// The data of a resource found by type and name, empty when there is none.
std::span<const std::uint8_t> data_of(HMODULE module, const Key& type, const Key& name);

}  // namespace res
}  // namespace platform
