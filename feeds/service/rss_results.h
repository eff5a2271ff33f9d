// Results of the feed service's operations: signed 32-bit codes. An HTTP status passes through
// unchanged; the update loops answer kRssUpdatedBase plus the number of channels updated.
#pragma once

#include "platform/api/types.h"

inline constexpr LONG kRssDone = 200;
inline constexpr LONG kRssNotModified = 1;
inline constexpr LONG kRssNeverUpdated = 2;
inline constexpr LONG kRssCancelled = -1;
inline constexpr LONG kRssNoNetwork = -2;
inline constexpr LONG kRssBusy = -3;
inline constexpr LONG kRssOutOfMemory = -4;
inline constexpr LONG kRssTimeout = -16;
inline constexpr LONG kRssFailed = -17;  // general failure, or nothing done
inline constexpr LONG kRssFileError = -18;
inline constexpr LONG kRssBadAddress = -19;
inline constexpr LONG kRssMissingArgument = -20;  // a missing argument or root
inline constexpr LONG kRssBadXml = -21;
inline constexpr LONG kRssUnsupported = -258;
inline constexpr LONG kRssStoreLimit = -273;
inline constexpr LONG kRssNoSpace = -274;
inline constexpr LONG kRssStorageMissing = -275;  // the storage folders or volume, or an image not writable
inline constexpr LONG kRssUpdatedBase = 0x40000000;
