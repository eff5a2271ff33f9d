// Reads arbitrary bytes as a record file: every record, every field, the property records
// of its variable-length fields; then appends and writes one record.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "feeds/service/zr_neat.h"
#include "feeds/service/zr_serializer.h"

// The results of the reads are ignored and nothing is asserted here, so a run fails only by a
// crash or a sanitizer report.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const CZrSerializeDefinitions properties = [] {
    CZrSerializeDefinitions set;
    const char* names[] = {"title", "link", "des", "guid", "mediaurl"};
    // Ids follow the order of the names: "title" gets 257 and "mediaurl", at index 4, gets 261.
    for (int i = 0; i < 5; ++i) AddPropertyDefinition(set, static_cast<std::int16_t>(257 + i), kZrPropertyText, names[i]);
    return set;
  }();
  // A copy, because the fuzzer's input is const and the file is also written to below.
  auto bytes = std::make_shared<std::vector<std::uint8_t>>(data, data + size);
  CZrNeatFile file;
  if (file.Open(std::make_unique<ZrMemoryFile>(bytes)) != 0) return 0;
  CZrSerializer serializer(properties);
  // Records count from 1; the cap of 4096 bounds the run however many the input yields.
  for (long n = 1; file.GoTo(n) == n && n <= 4096; ++n) {
    CZrNeatRecord& record = file.ReadCurrent();
    record.IsDamaged();
    for (std::int32_t i = 0; i < record.FieldCount(); ++i) {
      CZrNeatField& field = record.Field(i);
      SYSTEMTIME when{};
      field.GetInt();
      field.GetDate(when);
      if (field.InputStream()) {
        // One serializer serves every field, so its input is switched before each ReadAll; the
        // null output leaves it reading only.
        serializer.SetStreams(field.InputStream(), nullptr);
        serializer.ReadAll();
        serializer.GetValue("title").TextView();
      }
    }
  }
  std::uint8_t key[8] = {};
  file.Find("id", key, sizeof key);
  if (file.AppendRecord()) {
    CZrNeatRecord& record = file.ReadCurrent();
    for (std::int32_t i = 0; i < record.FieldCount(); ++i) {
      // Set whatever the field's type.
      record.Field(i).SetRaw32(0x12345678);
      if (auto* out = record.Field(i).OutputStream()) out->Write("text", 4);
    }
    file.WriteRecord();
  }
  file.Close();
  return 0;
}
