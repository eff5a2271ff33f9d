// package: builds, lists, verifies and extracts resource packages.
//
//   package build OUT SOURCE       writes the package that the source describes (source.h)
//   package list PACKAGE           one line per entry: name, size, CRC, media type
//   package verify PACKAGE         checks every header, size and CRC and the end marker
//   package extract PACKAGE DIR    writes each entry as a file and DIR/package.txt, a source
//                                  that builds the same entries again
//   package picture IN.pix FORMAT OUT
//                                  writes one text picture (picture.h) as an 8-bit palette
//                                  picture, FORMAT png or bmp
//   package tones DIR ID...        writes DIR/ID.wav for each prompt id: a short tone pattern,
//                                  8 kHz 8-bit mono, its pitch by the id's thousand, its length
//                                  by the id's place among the ids given (100 ms, then 5 ms
//                                  more for each), the same bytes for the same ids every time
//
// The entries' date and time come from SOURCE_DATE_EPOCH when it is set (reproducible builds),
// else from the clock. Exit code 0 on success, 1 when the package or source is at fault, 2 on
// wrong usage.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "nav/package/package.h"
#include "tools/package/picture.h"
#include "tools/package/source.h"

namespace fs = std::filesystem;
using namespace nav::package;

namespace {

constexpr char kUsage[] =
    "usage: package build OUT SOURCE | list PACKAGE | verify PACKAGE | extract PACKAGE DIR |"
    " picture IN.pix png|bmp OUT | tones DIR ID...\n"
    "  build OUT SOURCE       writes the package that the source describes\n"
    "  list PACKAGE           one line per entry: name, size, CRC, media type\n"
    "  verify PACKAGE         checks every header, size and CRC and the end marker\n"
    "  extract PACKAGE DIR    writes each entry as a file and DIR/package.txt, a source that\n"
    "                         builds the same entries again\n"
    "  picture IN.pix png|bmp OUT  writes the text picture as a PNG or BMP file\n";

int usage() {
  std::cerr << kUsage;
  return 2;
}

bool read_all(const fs::path& path, std::vector<std::uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Into a temporary file beside the target, then renamed over it: a failed write leaves no
// partial file where the whole one is expected.
bool write_all(const fs::path& path, Bytes data) {
  fs::path temp = path;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    out.flush();
    if (!out) {
      out.close();
      std::error_code ec;
      fs::remove(temp, ec);
      return false;
    }
  }
  std::error_code ec;
  fs::rename(temp, path, ec);
  if (ec) fs::remove(temp, ec);
  return !ec;
}

DosStamp build_stamp() {
  std::time_t now = std::time(nullptr);
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) now = static_cast<std::time_t>(std::strtoll(epoch, nullptr, 10));
  std::tm tm{};
  gmtime_r(&now, &tm);
  if (tm.tm_year < 80) return dos_stamp(1980, 1, 1, 0, 0, 0);
  return dos_stamp(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string ending_text(Ending e) {
  switch (e) {
    case Ending::end_marker: return "end marker";
    case Ending::end_of_data: return "no end marker";
    case Ending::malformed: return "malformed header";
    case Ending::truncated: return "truncated entry";
  }
  return "?";
}

// The media type of an IMG entry, when its data starts with a media header.
std::string media_type(Bytes data) {
  if (data.size() < kMediaHeaderSize || data[0] != kMediaHeaderSize || data[1] != 0) return {};
  std::string mime;
  for (std::size_t i = 2; i < kMediaHeaderSize && data[i]; ++i) mime += static_cast<char>(data[i]);
  return mime;
}

// Names that are safe as file names here and can be written back into a source line.
bool plain_name(const std::string& name) {
  if (name.empty() || name[0] == '.' || name[0] == '#') return false;
  for (unsigned char c : name)
    if (!(std::isalnum(c) || c == '.' || c == '_' || c == '-')) return false;
  return true;
}

int cmd_build(const fs::path& out, const fs::path& source) {
  std::vector<package_tool::SourceEntry> entries;
  package_tool::SourceError error;
  if (!package_tool::read_source(source, entries, error)) {
    std::cerr << error.message << "\n";
    return 1;
  }
  Writer writer(build_stamp());
  for (const auto& e : entries) writer.add(e.name, e.data);
  if (!write_all(out, writer.finish())) {
    std::cerr << out.string() << ": cannot be written\n";
    return 1;
  }
  return 0;
}

int cmd_list(const fs::path& path) {
  std::vector<std::uint8_t> bytes;
  if (!read_all(path, bytes)) {
    std::cerr << path.string() << ": cannot be read\n";
    return 1;
  }
  Reader reader(bytes);
  while (auto e = reader.next()) {
    char line[96];
    std::snprintf(line, sizeof line, "%-12s %10u  crc %04X%s", e->header.name.c_str(), e->header.stored_size, e->header.crc,
                  crc16(e->data) == e->header.crc ? "" : " (mismatch)");
    std::cout << line;
    if (auto mime = media_type(e->data); !mime.empty()) std::cout << "  " << mime;
    std::cout << "\n";
  }
  if (reader.ending() != Ending::end_marker) {
    std::cerr << path.string() << ": " << ending_text(reader.ending()) << "\n";
    return 1;
  }
  return 0;
}

int cmd_verify(const fs::path& path) {
  std::vector<std::uint8_t> bytes;
  if (!read_all(path, bytes)) {
    std::cerr << path.string() << ": cannot be read\n";
    return 1;
  }
  auto v = verify(bytes);
  if (!v.ok) {
    std::cerr << path.string() << ": " << v.problem << "\n";
    return 1;
  }
  std::cout << path.string() << ": ok, " << v.entries << " entries\n";
  return 0;
}

int cmd_extract(const fs::path& path, const fs::path& dir) {
  std::vector<std::uint8_t> bytes;
  if (!read_all(path, bytes)) {
    std::cerr << path.string() << ": cannot be read\n";
    return 1;
  }
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    std::cerr << dir.string() << ": " << ec.message() << "\n";
    return 1;
  }
  int status = 0;
  std::string source = "# extracted from " + path.filename().string() + "\n";
  std::set<std::string> used;
  Reader reader(bytes);
  std::size_t index = 0;
  while (auto e = reader.next()) {
    ++index;
    const std::string& name = e->header.name;
    // Entry names come from the package: only plain, unique names become file names.
    std::string file = name;
    if (!plain_name(name) || !used.insert(name_key(name)).second) file = "entry-" + std::to_string(index) + ".bin";
    used.insert(name_key(file));
    if (!write_all(dir / file, e->data)) {
      std::cerr << (dir / file).string() << ": cannot be written\n";
      return 1;
    }
    if (plain_name(name)) {
      source += "file " + name + " " + file + "\n";
    } else {
      std::cerr << "entry " << index << ": its name cannot be written in a source; kept as " << file << "\n";
      status = 1;
    }
  }
  if (reader.ending() != Ending::end_marker) {
    std::cerr << path.string() << ": " << ending_text(reader.ending()) << " after " << index << " entries\n";
    status = 1;
  }
  if (!write_all(dir / "package.txt", Bytes(reinterpret_cast<const std::uint8_t*>(source.data()), source.size()))) {
    std::cerr << (dir / "package.txt").string() << ": cannot be written\n";
    return 1;
  }
  return status;
}

int cmd_picture(const fs::path& in, const std::string& format, const fs::path& out) {
  std::vector<std::uint8_t> text;
  if (!read_all(in, text)) {
    std::cerr << in.string() << ": cannot be read\n";
    return 1;
  }
  package_tool::Picture picture;
  std::string error;
  if (!package_tool::parse_picture(std::string(text.begin(), text.end()), picture, error)) {
    std::cerr << in.string() << ": " << error << "\n";
    return 1;
  }
  std::vector<std::uint8_t> encoded;
  if (format == "bmp") {
    encoded = package_tool::encode_bmp8(picture);
  } else if (!package_tool::encode_png8(picture, encoded, error)) {
    std::cerr << in.string() << ": " << error << "\n";
    return 1;
  }
  if (!write_all(out, encoded)) {
    std::cerr << out.string() << ": cannot be written\n";
    return 1;
  }
  return 0;
}

// One prompt's tone pattern: beeps of `frequency` Hz with short silences between them.
std::vector<std::uint8_t> tone_wav(std::uint32_t ms, std::uint32_t frequency, int beeps) {
  constexpr std::uint32_t kRate = 8000;
  const std::uint32_t samples = kRate * ms / 1000;
  std::vector<std::uint8_t> pcm(samples, 128);
  const std::uint32_t slot = samples / static_cast<std::uint32_t>(beeps);
  const std::uint32_t period = kRate / frequency;
  for (std::uint32_t i = 0; i < samples; ++i) {
    const std::uint32_t in_slot = i % slot;
    if (in_slot >= slot * 3 / 4) continue;  // the gap after each beep
    pcm[i] = static_cast<std::uint8_t>(i % period < period / 2 ? 128 + 40 : 128 - 40);  // a square wave
  }
  std::vector<std::uint8_t> out;
  auto put32 = [&](std::uint32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
  };
  auto put16 = [&](std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  auto tag = [&](const char* t) { out.insert(out.end(), t, t + 4); };
  tag("RIFF");
  put32(static_cast<std::uint32_t>(36 + pcm.size()));
  tag("WAVE");
  tag("fmt ");
  put32(16);
  put16(1);  // PCM
  put16(1);  // mono
  put32(kRate);
  put32(kRate);  // bytes per second
  put16(1);      // block alignment
  put16(8);      // bits per sample
  tag("data");
  put32(static_cast<std::uint32_t>(pcm.size()));
  out.insert(out.end(), pcm.begin(), pcm.end());
  if (pcm.size() % 2) out.push_back(0);
  return out;
}

int cmd_tones(const fs::path& dir, const std::vector<std::string>& ids) {
  std::set<unsigned> sorted;
  for (const auto& text : ids) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos ||
        std::stoul(text) > 0xFFFF) {
      std::cerr << text << ": not a prompt id from 0 to 65535\n";
      return 2;
    }
    sorted.insert(static_cast<unsigned>(std::stoul(text)));
  }
  std::error_code ec;
  fs::create_directories(dir, ec);
  std::uint32_t place = 0;
  for (unsigned id : sorted) {
    const std::uint32_t ms = 100 + 5 * place++;
    const std::uint32_t frequency = 300 + 200 * (id / 1000 % 10);
    const int beeps = 1 + static_cast<int>(id % 3);
    const fs::path out = dir / (std::to_string(id) + ".wav");
    if (!write_all(out, tone_wav(ms, frequency, beeps))) {
      std::cerr << out.string() << ": cannot be written\n";
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--help") return std::cout << kUsage, 0;
  if (argc < 3) return usage();
  std::string command = argv[1];
  if (command == "build" && argc == 4) return cmd_build(argv[2], argv[3]);
  if (command == "list" && argc == 3) return cmd_list(argv[2]);
  if (command == "verify" && argc == 3) return cmd_verify(argv[2]);
  if (command == "extract" && argc == 4) return cmd_extract(argv[2], argv[3]);
  if (command == "picture" && argc == 5 && (std::string(argv[3]) == "png" || std::string(argv[3]) == "bmp"))
    return cmd_picture(argv[2], argv[3], argv[4]);
  if (command == "tones" && argc >= 4) return cmd_tones(argv[2], std::vector<std::string>(argv + 3, argv + argc));
  return usage();
}
