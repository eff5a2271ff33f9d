// A plug-in library with resources compiled into it: the test loads it through the library table
// and reads them through its module handle.
#include "platform/api/resources.h"
#include "platform/api/types.h"

extern "C" __attribute__((visibility("default"))) int resource_library_string(HINSTANCE module, UINT id, LPWSTR buffer,
                                                                              int size) {
  return LoadStringW(module, id, buffer, size);
}
