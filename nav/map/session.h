// The map session: one per applet, allocated zero-filled by the applet and hung off it. It owns
// the map viewer and the pictures the map screens draw with, and keeps what the map screens,
// guidance and the route lines need between events. Everything runs on the applet's thread.
#pragma once

#include <cstdint>

#include "nav/applet/core/core.h"

struct IMViewer;

// Blocks that guidance fills: the guide points of the last reply, the guidance progress, the
// running guide-point download, the route demonstration and the voice prompts.
constexpr int kGuidePointLimit = 99;  // a reply carries fewer than 100 guide points
struct GuidePointBlock {
  std::uint8_t gpPoints[1600];    // up to 99 GuidePoint records of 16 bytes
  std::uint8_t gpHead[32];        // the reply head as received
  std::uint32_t gpDirectory[8];   // the reply directory (offsets from reply offset 61)
  std::uint8_t gpNames[1600];     // one GuideName record of 16 bytes per point
  std::uint8_t gpRoads[3200];     // one GuideRoad record of 32 bytes per point
  std::uint8_t hasPoints;         // 1 once a GUIDEPOINT reply was taken
  std::uint16_t refusedStart;     // startIndex of the last refused reply (0xFFFF too far)
};
// Guidance progress along the guide points of the block. Distances in ground units (Geo_Distance),
// -1 unknown; places in the geometry as (guide point, link, coordinate index).
struct GuidanceState {
  std::uint8_t* routeBuffer;      // the route geometry of the last reply taken; helper-allocated
  std::uint32_t routeSize;
  std::uint16_t pointCount;       // guide points, copied at start
  std::uint16_t currentPoint;     // the point being approached
  std::uint16_t announcePoint;    // the point the stages refer to (always currentPoint)
  std::int32_t announceDistance;  // along the route to announcePoint
  std::uint16_t matchedPoint;     // guide point whose geometry held the last best match
  std::uint16_t matchedLink;      // and its link
  std::int32_t progressPoint, progressLink, progressCoord;  // matches before this count as passed
  std::int32_t pointDistances[4];  // to currentPoint - 1 .. currentPoint + 2
  std::int8_t state;              // 0 off, 1 on the route, 2 starting, 3 losing it, 4 off it
  std::int8_t stage;              // announcement stage of announcePoint, 0..5
  std::int8_t advanceVotes;       // fixes in a row matched beyond currentPoint
  std::int8_t offRouteCount;      // unmatched fixes in a row while on the route
  std::uint8_t arrived;           // 1 once the destination was passed
  std::uint32_t offRouteSince;    // lastFixTime of the first unmatched fix
  std::uint32_t stageLimits[6];       // L: stage s is due while announceDistance > L[s]
  std::uint32_t stageEntryLimits[6];  // E: the stage taken without an announcement
  std::uint32_t approachMargin;   // above it a closer next point counts double
  std::uint8_t advanceVotesNeeded;
  std::int8_t offRouteLimit;
};
struct GuideDownloadState {
  std::int32_t received;          // bytes read so far
  std::int32_t capacity;          // size of the target buffer
  std::uint8_t* target;           // the download's own reply buffer (the page buffer keeps its page)
  std::uint8_t running;           // 1 from the request to its end
  std::uint8_t timerSet;          // 1 while the time-out is armed
};
// The route demonstration: a timer moves the position along the route's geometry. The cursor
// walks (guide point, link, coordinate index); indexes run on from one point to the next.
struct DemoState {
  std::int32_t savedX, savedY;    // the position before the demonstration
  std::int32_t savedZoomStep;     // and the map's zoom step
  std::int32_t savedAngle;        // and its angle, tenths of a degree
  std::uint16_t demoPoint;        // guide point whose geometry the cursor walks
  std::uint8_t demoRunning;       // 1 while the timer runs
  std::uint8_t demoEnabled;       // 1: the route demonstration drives the next route
  std::uint16_t demoLink;         // link of demoPoint the cursor walks
  std::uint32_t demoCoord;        // coordinate to move to next; 0 the start of the link run
  std::uint32_t demoRemaining;    // distance still to go to the cursor after a partial step
  std::int32_t demoX, demoY;      // the cursor: the coordinate reached last
  std::uint8_t demoPieceEnd;      // the cursor left a guide point's geometry in this step
  std::uint8_t demoAtEnd;         // the cursor reached the route's end
  std::uint8_t demoPartial;       // a step ended between two coordinates
};
struct VoiceState {
  IMedia* player;                 // the prompt playing; none between prompts
  ISound* vibrator;               // while an alert runs
  std::uint32_t mediaKind;        // 1: data in memory
  const std::uint8_t* mediaData;  // the WAVE behind the entry header (inside promptData)
  std::uint32_t mediaSize;
  void* promptData;               // the loaded package entry (IShell_FreeResData)
  std::uint32_t queueWrite;       // next free slot, 0..39
  std::uint32_t queueRead;        // the prompt playing or next, 0..39
  std::uint32_t queue[40];
  std::uint32_t playing;          // 1 while a prompt plays
  std::uint16_t volume;           // for the next prompt, 0..100
  std::uint8_t pollArmed;         // 1 while the poll timer is armed
  std::uint8_t vibrating;         // 1 while the vibration timer runs
  std::uint32_t queuedTotal;      // prompts accepted since the session began
};

// The position track: the last fixes, the jump filter and the stop detection.
struct TrackHistory {
  std::int32_t fixes[4][2];       // oldest first; fixCount valid
  std::uint8_t fixCount;
  std::uint8_t filterLevel;       // 0..2
  std::uint8_t quietCount, jumpCount;
  std::uint8_t roadMode;          // 1 on a road route line
  std::uint8_t lastFixKind;
  std::uint16_t minMove[2][3], maxJump[2][3];
  std::int32_t stopRing[3][2];
  std::int32_t stopAngles[3];
  std::int32_t stopCount;
  std::uint8_t stopped;
};

// The breadcrumbs: up to 50 passed positions the map shows as small marks.
constexpr int kCrumbCount = 50;
struct BreadcrumbRing {
  std::int32_t crumbs[kCrumbCount][2];  // (-1, -1): not written since Breadcrumbs_Init
  std::uint32_t enabled;                // the mark is loaded; nothing stored or drawn without it
  std::uint16_t writeIndex;             // the slot of the next crumb
  std::uint16_t lastIndex;              // the slot written last; 0xFFFF none
  IImage* markerImage;                  // image 20
};

struct MapSession {
  MViewerApp* owner;        // the applet; set right after allocation
  IMViewer* viewer;         // owned; null when none
  std::uint8_t prefixKeys;  // 0 lets the prefix keys through in map mode (nobody sets it)
  std::uint8_t modeFlag;
  NavRect screenRect;       // given by MapScreen_SetScreenSize
  NavRect viewRect;         // screenRect less the band
  NavRect bandRect;         // the band below the view
  IWeb* web;                // not owned
  IImage* overlayImageA;    // image 3: compass while the map is turned
  IImage* overlayImageB;    // image 2: compass while the map points north
  IImage* bandImages[3];    // optional; loaded by nobody
  IImage* spareImages[5];   // optional; loaded by nobody
  IImage* crossImage;       // image 1: the cursor's cross-hair
  IImage* markSheetImage;   // image 5: the mark symbols, ten a row
  IImage* ownMarkImage;     // image 25
  IImage* image26;          // image 26
  IImage* headingImage;     // image 24
  IImage* demoMarkImage;    // image 27
  IImage* titleLeftImage;   // image 30: its width is the compass's x offset
  IImage* titleRightImage;  // image 31
  IImage* gpsIconImage;     // image 32
  IImage* gpsIconAltImage;  // image 33
  std::int32_t noScaleFallback;
  std::uint32_t lastDrawTime;
  GuidePointBlock guidePoints;
  GuidanceState guidance;
  GuideDownloadState download;
  DemoState demo;
  VoiceState voice;
  char forwardUrl[1024];    // the "device:modify" target; empty when none
  std::uint8_t routeLine;   // the leg being followed (0-4)
  std::uint8_t mapState;    // not 0 while the zoom bar is open
  std::int32_t guideScale;  // -1 none
  std::int32_t guideZoom;   // -1 none

  // The map screens' share of the applet's state, kept here beside the viewer (the session lives
  // exactly as long as the applet). The rest is in the applet record: the current position
  // (ownLongitude, ownLatitude), the cursor (mapCentreX, mapCentreY), the own-position and last
  // mark indexes (ownMark[0], ownMark[1]), the last shown view (pendingShowAt), the redraw slots
  // (pendingDraw), the "Para" flags (mapOptionFlags), the fix expiry (posTimeLimit), the map-open
  // byte (mapOpened) and the position-shown and heading-up flags (mapFlags[1], mapFlags[2]).
  std::int16_t guideMarkIndex;  // -1 none
  std::uint16_t posMarkSymbol;  // 0xFFFF none
  std::int32_t savedLon, savedLat;
  std::int32_t shownScale;
  std::int32_t retryCount;
  std::int32_t rerouteHeading;
  std::int32_t tripPending;   // distance units driven before the current route's start
  std::uint32_t tripDone;     // route sections closed so far
  std::uint8_t noRouteState;
  std::uint8_t guidePending, guideRequested, skipFixWarning;
  std::uint8_t navFlagA, navFlagB, navFlagC, navFlagD, navFlagE;
  std::uint8_t cursorMode, autoGuide, startAnnounced, relayoutActive, buildingsShown;
  std::uint8_t guideAfterDraw;   // the guide points are asked for after the next draw
  std::uint8_t guideLog;         // "GuideLog=1" of the start argument: each draw noted in guidance.log
  std::int32_t ownScreenX, ownScreenY;  // the own position on the screen at the last draw
  // The map menu (screen mode 2): the enabled entries (1..13) in order and the selected one.
  std::uint8_t listEntries[13];
  std::uint8_t listCount, listSelection;
  char vicsStamp[16];
  std::uint16_t penX, penY;      // the last pen point; 0xFFFF none
  std::int16_t iconDetails[20];  // field 9 of each icon of the last map link
  std::int32_t stepScale[33], stepZoom[33], stepFlags[33];

  // The position track (its last fix time is the applet's lastFixTime, 0xFFFFFFFF none).
  TrackHistory track;
  BreadcrumbRing breadcrumbs;
};

// The parameters of a "device:mapone?" link (MapOne_ParseParams fills them, MapOne_Open reads
// them).
struct MapOneParams {
  std::int32_t centerX, centerY;  // milliseconds of arc
  std::int32_t scale, zoom;       // scale class; zoom in the viewer's units ("MapZoom" x 100)
  std::int32_t gpsExpire;         // kept, not used
  char angle[4];                  // "rtup"/"RTUP" or degrees; not terminated when full
  char server[512];
  std::int16_t iconCount;         // highest "Icon" index + 1 (at most 20)
  std::int16_t routeCount;        // highest "Route" index + 1 (at most 5)
  char icons[20][128];
  char routes[5][64];
};
