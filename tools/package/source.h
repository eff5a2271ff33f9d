// Package sources: the text form in which the built-in packages are kept in the repository.
//
//   # a comment
//   string 101 file://init.xml          entry "101.STR", the rest of the line as UTF-16LE
//   string 11000 "  padded\n"           quotes keep blanks; escapes \n \r \t \" \\ \uXXXX
//   image 8 logo.pix png                entry "8.IMG": media header "image/png" + the picture
//   image 5 icons.pix bmp               the picture as an 8-bit BMP ("image/bmp")
//   image 20 sound.wav                  a file as it is (.png, .bmp, .wav by its extension)
//   file rqheader.txt headers.txt       an entry of that name holding the file's bytes
//   file sheet.png sheet.pix png        an entry holding the picture encoded as PNG (or bmp),
//                                       with no media header: as the file itself would be
//
// File names are relative to the source file. Entries are written in the order given.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace package_tool {

struct SourceEntry {
  std::string name;
  std::vector<std::uint8_t> data;
};

struct SourceError {
  std::string message;  // "file:line: what"
};

// Reads a package source and everything it names; the first problem ends it.
bool read_source(const std::filesystem::path& source, std::vector<SourceEntry>& entries, SourceError& error);

// Decodes the escapes of a string entry's text.
bool unescape(const std::string& text, std::u16string& out, std::string& error);

}  // namespace package_tool
