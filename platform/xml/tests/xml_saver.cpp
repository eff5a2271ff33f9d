// xml_saver PHONEPATH COUNT: saves a document of some twenty kilobytes to PHONEPATH on the
// device (DEVICE_ROOT) COUNT times through the document's save (0: until it is killed), then
// ends with 0; 1 when a save fails.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/api/com.h"
#include "platform/api/xml.h"
#include "platform/base/text.h"

using platform::ComRef;
using platform::ScopedVariant;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: xml_saver PHONEPATH COUNT\n");
    return 2;
  }
  const std::u16string path = platform::utf8_to_utf16(argv[1]);
  const long count = std::strtol(argv[2], nullptr, 10);
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  std::u16string text = u"<layout>";
  for (int i = 0; i < 500; ++i) text += u"<item name=\"item " + platform::utf8_to_utf16(std::to_string(i)) + u"\" x=\"1\" y=\"2\"/>";
  text += u"</layout>";
  {
    ComRef<IXMLDOMDocument> doc;
    if (CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_ALL, IID_IXMLDOMDocument, doc.put_void()) != S_OK) return 1;
    VARIANT_BOOL loaded = VARIANT_FALSE;
    if (doc->loadXML(text.c_str(), &loaded) != S_OK || loaded != VARIANT_TRUE) return 1;
    ScopedVariant where(path.c_str());
    for (long n = 0; count == 0 || n < count; ++n)
      if (doc->save(where) != S_OK) return 1;
  }
  CoUninitialize();
  return 0;
}
