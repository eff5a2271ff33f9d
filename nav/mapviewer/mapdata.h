// The map data download: one HTTP GET for the missing cells of a view with the route legs, the
// traffic stamp and the stamp of the viewer data; the 0x1A-framed reply read into one buffer and
// its records handed to the cache, the palette, the sheets and the notification callback.
//
// Reply records: a 29-byte header (0x1A, a format byte other than 0, a 13-byte zero-padded name,
// u32 data length n, date, time, CRC, a copy of n; all little-endian) followed by n data bytes.
// The reply is outside input: a record is handled only when all of it lies within the received
// bytes, and every record is checked by its own handler before anything of it is kept.
#pragma once

#include <cstdint>

#include "nav/mapviewer/viewer_state.h"

struct MViewerObject;

namespace nav::viewer {

inline constexpr std::uint32_t kReplyBufferBytes = 163840;  // told to the server as MXSZ
inline constexpr std::uint32_t kReplyHeaderBytes = 29;
inline constexpr std::uint32_t kRequestTimeoutDefaultMs = 30000;

// Notification categories and codes of the download.
inline constexpr std::uint32_t kNotifyDownload = 16;  // 0 done, 1 failed, 2 cancelled, 16 new viewer data
inline constexpr std::uint32_t kNotifyDraw = 32;      // 2 centre without data, 16 no memory, 32 server error, 64 message
inline constexpr std::uint32_t kNotifyStatus = 128;   // the transfer's stage

// Sends the request for keys[0 .. count-1] (the drawing passes missingKeys; a reload passes
// none). The request holds as many cells as fit its 1,024 bytes, the cell of the check centre
// first; missingCount becomes the number sent. 1 sent (buffer allocated, time-out armed); 0
// nothing sent and nothing left running: lastError 128 without a web interface, 32 without
// memory or when the time-out could not be armed, 16 when not even one cell fits.
int MapData_BuildRequest(MViewerObject* viewer, const MeshKey* keys, int count);
// The callback of the request: reads the body and, at its end, handles the records.
void MapData_OnResponse(void* viewer);
// The time-out: the response goes and the request finishes as failed (16, 1).
void MapData_OnTimeout(void* viewer);
// The transfer's status handler: notification (128, stage, 0).
void MapData_OnStatus(std::uintptr_t viewer, std::int32_t stage, std::int32_t);
// Cancels the callback record, releases the response, frees the buffer and cancels the time-out.
void MapData_EndRequest(MViewerObject* viewer);
// The current and the pending view return to the saved view.
void MapView_RestoreSaved(ViewerState* state);

// The records of a reply body, as the end of the body hands them over (for the fuzz target and
// the tests, which give a body without a transfer). Completion follows as for a real reply.
void MapData_HandleBody(MViewerObject* viewer);

// Sends notification (category, code, param) when a callback is set; its answer, 1 without one.
int Viewer_Notify(ViewerState* state, std::uint32_t category, std::uint32_t code, std::uintptr_t param = 0);

}  // namespace nav::viewer
