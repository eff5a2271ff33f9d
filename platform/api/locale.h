// Languages: language ids and the user's user-interface language.
#pragma once

#include "platform/api/types.h"

// A language id is a primary language (low 10 bits) and a sub-language (high 6 bits).
constexpr LANGID MAKELANGID(WORD primary, WORD sub) { return static_cast<LANGID>((sub << 10) | primary); }
constexpr WORD PRIMARYLANGID(LANGID id) { return static_cast<WORD>(id & 0x3FF); }
constexpr WORD SUBLANGID(LANGID id) { return static_cast<WORD>(id >> 10); }

constexpr WORD LANG_NEUTRAL = 0x00;
constexpr WORD LANG_CHINESE = 0x04;
constexpr WORD LANG_ENGLISH = 0x09;

constexpr WORD SUBLANG_NEUTRAL = 0x00;
constexpr WORD SUBLANG_DEFAULT = 0x01;
constexpr WORD SUBLANG_CHINESE_TRADITIONAL = 0x01;  // Taiwan
constexpr WORD SUBLANG_CHINESE_SIMPLIFIED = 0x02;   // PRC
constexpr WORD SUBLANG_CHINESE_HONGKONG = 0x03;
constexpr WORD SUBLANG_CHINESE_SINGAPORE = 0x04;
constexpr WORD SUBLANG_CHINESE_MACAU = 0x05;
constexpr WORD SUBLANG_ENGLISH_US = 0x01;
constexpr WORD SUBLANG_ENGLISH_UK = 0x02;

// The user's user-interface language: the device profile's [system] ui_language.
LANGID GetUserDefaultUILanguage();
