// The check of the stock-page package "stockpage.db" and its storage serial: a package that
// fails its check is not used (and stays for the download to replace); the serials decide when
// the pages are downloaded again.
#include <cstring>

#include "nav/applet/archive.h"
#include "nav/applet/core/core.h"
#include "nav/applet/core/external.h"
#include "nav/applet/image/stock_page.h"

namespace {

constexpr char kSerialEntry[] = "SERIALNO_T";
constexpr std::size_t kSerialLength = sizeof StockSerial{}.digits;

void set_serial(StockSerial& serial, const char* digits) {
  std::memcpy(serial.digits, digits, kSerialLength);
  serial.length = kSerialLength;
}

// Ten decimal digits, else no serial.
bool is_serial(const char* text, std::int32_t length) {
  if (length < static_cast<std::int32_t>(kSerialLength)) return false;
  for (std::size_t i = 0; i < kSerialLength; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

}  // namespace

int StockPage_Verify(MViewerApp* app) {
  if (!app) return 0;
  IArchive* archive = nullptr;
  if (Archive_New(app->shell, app->module, &archive) != NAV_SUCCESS || !archive) return 0;
  const int valid = IArchive_Verify(archive, STOCKPAGE_FILE) == 1 ? 1 : 0;
  IArchive_Release(archive);
  return valid;
}

int StockPage_LoadSerial(MViewerApp* app) {
  if (!app) return 0;
  char digits[kSerialLength];
  std::int32_t size = kSerialLength;
  if (StockPage_ReadEntry(app->shell, app->module, kSerialEntry, digits, &size) && is_serial(digits, size)) {
    set_serial(app->storedSerial, digits);
    app->receivedSerial = app->storedSerial;
  } else {
    set_serial(app->storedSerial, "0000000000");
    set_serial(app->receivedSerial, "9999999999");
  }
  return 1;
}

int StockPage_Open(MViewerApp* app) {
  if (!app) return 0;
  app->stockPageValid = static_cast<std::uint8_t>(StockPage_Verify(app));
  if (app->stockPageValid) {
    StockPage_LoadSerial(app);
    app->stockPageClean = 1;
  } else {
    // Nothing usable: the first page from the server starts the download.
    set_serial(app->storedSerial, "0000000000");
    set_serial(app->receivedSerial, "9999999999");
  }
  return app->stockPageValid;
}

int StockPage_IsOutdated(MViewerApp* app) {
  if (!app) return 0;
  return std::memcmp(app->storedSerial.digits, app->receivedSerial.digits, kSerialLength) < 0 ? 1 : 0;
}
