// The map data download: the request text in its cases, the replies record by record, the
// bounds of a damaged reply, the time-out, the cancel and the reload of the viewer data.
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "nav/env/helpers.h"
#include "nav/mapviewer/mesh_cache.h"
#include "nav/mapviewer/tests/download_fixture.h"
#include "nav/mapviewer/viewer_data.h"

namespace nav::viewer::test {
namespace {

using td::ReplyBuilder;

// Tests the map data download against a scripted web interface: a test puts a status and a body
// into web_->script, sends a request or a reload, and lets dispatch or advance deliver the reply
// or the passing time. What counts is the address in web_->urls, the notes the callback received,
// the viewer's state and the store files. The script stays as it was set until a test changes it,
// and notes_ keeps growing until it is cleared. The script has to be set before the request that
// is to meet it.
TEST_F(DownloadTest, AViewOf256MissingCellsSendsWhatFitsCentreFirst) {
  ASSERT_NE(ready(), nullptr);
  // The longest address, five legs and a traffic stamp: the rest of the request leaves little room.
  ops()->SetServerUrl(viewer_, (std::string("http://127.0.0.1:9/") + std::string(400, 'm')).c_str());
  for (int i = 0; i < 6; ++i) {
    // Each mark lies far from the last, so the positions in the address are long and differ from
    // one another. Six marks carry the five legs.
    MarkRecord m{};
    m.lon = kLon - 1234567 * i;
    m.lat = kLat - 1234567 * i;
    ops()->AddMark(viewer_, &m);
  }
  for (int i = 0; i < 5; ++i) ops()->AddMarkLine(viewer_, i, i + 1, 1);
  ops()->SetVicsStamp(viewer_, "12345678901234");
  std::vector<MeshKey> keys;
  const MeshKey sw = key_at(kLon - 2000000, kLat - 2000000);
  for (int i = 0; i < 16; ++i)
    for (int j = 0; j < 16; ++j) {
      MeshKey k{};
      MeshKey_Offset(state(), sw, k, i, j);
      keys.push_back(k);
    }
  const MeshKey centre = key_at(kLon, kLat);
  bool has_centre = false;
  for (const MeshKey& k : keys) has_centre |= MeshKey_Equal(k, centre) == 1;
  // Puts the centre at the very end of the list if the grid missed it. It must still come out
  // first, which shows that the request orders the cells itself; replacing a key keeps the count
  // at 256.
  if (!has_centre) keys.back() = centre;
  ASSERT_EQ(keys.size(), 256u);
  ASSERT_EQ(request(keys), 1);
  const std::string& url = web_->urls.at(0);
  EXPECT_LT(url.size(), 1024u);
  EXPECT_EQ(std::strlen(state()->requestUrl), url.size());
  const std::size_t mesh = url.find("MESH=");
  ASSERT_NE(mesh, std::string::npos);
  // The dot behind the code shows that the centre is followed by another cell.
  EXPECT_EQ(url.substr(mesh + 5, code_of(centre).size() + 1), code_of(centre) + ".");
  // The request cuts missingCount down to the cells that found room, so the reply is later matched
  // against what was really asked for.
  const int sent = state()->missingCount;
  EXPECT_GT(sent, 1);
  EXPECT_LT(sent, 256);
  EXPECT_TRUE(MeshKey_Equal(state()->missingKeys[0], centre));
  // As many codes as missingCount, and the request still ends with its tail.
  const std::size_t end = url.find('&', mesh);
  // Counts only between "MESH=" and the next "&", since the positions after it contain dots too.
  // Codes are joined by dots, so three codes would have two.
  int dots = 0;
  for (std::size_t i = mesh; i < end; ++i) dots += url[i] == '.';
  EXPECT_EQ(dots + 1, sent);
  EXPECT_NE(url.find("&POS6="), std::string::npos);
  // The last 20 characters must be the complete tail: room for it has to be kept while codes are
  // added, or a full cell list would cut it off.
  EXPECT_EQ(url.substr(url.size() - 20), "&MXSZ=163840&CTRY=JP");
}

// The body is a function because the code of the cell is only known once a viewer is ready.
// viewRestored tells which way the saved view goes: back into the current one, or overwritten by
// the requested one.
struct ReplyCase {
  const char* name;
  std::int32_t status;
  // The reply for the one cell asked (its code given).
  std::string (*body)(const std::string& code);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> notes;  // the category-16 and -32 ones, in order
  bool viewRestored;
};

TEST_F(DownloadTest, RepliesInTheirCases) {
  const std::vector<ReplyCase> cases = {
      {"end marker alone", 200, [](const std::string&) { return ReplyBuilder().end().body(); }, {{16, 0}}, false},
      // The centre's cell known empty: there is no map there to show.
      {"known empty centre cell", 200, [](const std::string& c) { return ReplyBuilder().text(c, "KV").end().body(); },
       {{32, 2}, {16, 0}}, true},
      {"payload length 10 in 100 bytes", 200,
       [](const std::string& c) {
         std::vector<std::uint8_t> r(100, 0);
         r[0] = 'K';
         r[1] = 'V';
         // The record starts with the right two letters and is 100 bytes long, but its own length
         // field at byte 36 says 10. The disagreement fails the whole download.
         r[36] = 10;
         return ReplyBuilder().mesh(c, r).end().body();
       },
       {{16, 1}}, true},
      {"status 404", 404, [](const std::string& c) { return ReplyBuilder().mesh(c, cell_record()).end().body(); },
       {{16, 1}}, true},
      {"body not starting with 0x1A", 200, [](const std::string&) { return std::string("<html>"); }, {{16, 1}}, true},
      {"record length 0xFFFFFFF0", 200,
       [](const std::string& c) {
         // A length that runs past the end of the reply is treated as the end of the records, not
         // as a failure: the download finishes with (16, 0). Damage inside a complete mesh record
         // gives (16, 1) instead.
         return ReplyBuilder().record_with_length(c, std::vector<std::uint8_t>(40, 'K'), 0xFFFFFFF0u).body();
       },
       {{16, 0}}, false},
      {"record cut short", 200,
       [](const std::string& c) {
         // Takes five bytes off the only record, and there is no end marker either. The result is
         // the same as for a length that is too large.
         std::string b = ReplyBuilder().mesh(c, cell_record()).body();
         return b.substr(0, b.size() - 5);
       },
       {{16, 0}}, false},
      {"a damaged mesh record", 200,
       [](const std::string& c) {
         std::vector<std::uint8_t> r = cell_record();
         // The shape section's offset points past the record.
         for (int i = 0; i < 4; ++i) r[56 + i] = 0xFF;
         return ReplyBuilder().mesh(c, r).end().body();
       },
       {{16, 1}}, true},
      {"a good mesh record", 200, [](const std::string& c) { return ReplyBuilder().mesh(c, cell_record()).end().body(); },
       {{16, 0}}, false},
      {"the centre's cell sent as not mesh data", 200,
       [](const std::string& c) { return ReplyBuilder().text(c, "XX").end().body(); }, {{32, 2}, {16, 0}}, true},
  };
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    notes_.clear();
    // Each case gets a viewer made ready anew, so no cell cached by one case can answer for the
    // next. The state is fetched after this call for the same reason.
    ASSERT_NE(ready(), nullptr);
    const MeshKey centre = key_at(kLon, kLat);
    web_->script.status = c.status;
    web_->script.body = c.body(code_of(centre));
    ViewerState* s = state();
    // Gives the saved view a value that can be recognised. A failed reply must bring it back into
    // centreLon; a good one must overwrite it.
    s->savedCentreLon = kLon - 5;
    ASSERT_EQ(request({centre}), 1);
    dispatch();
    // Holds for every case: however the reply ends, the viewer is idle again and has let go of its
    // buffer and response.
    EXPECT_EQ(s->downloading, 0);
    EXPECT_EQ(s->receiveBuffer, nullptr);
    EXPECT_EQ(s->response, nullptr);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> got;
    for (const Note& n : notes_)
      if (n.category == 16 || n.category == 32) got.emplace_back(n.category, n.code);
    // Compares the order as well as the content: where the centre turns out empty, (32, 2) comes
    // before the closing (16, 0).
    EXPECT_EQ(got, c.notes);
    if (c.viewRestored) {
      EXPECT_EQ(s->centreLon, kLon - 5);
    } else {
      // The saved view became the request view.
      EXPECT_EQ(s->savedCentreLon, kLon + 1000);
      EXPECT_EQ(s->savedZoom, 150);
    }
  }
}

TEST_F(DownloadTest, KnownEmptyCellAndGoodRecordsAreCachedAndExtraOnesIgnored) {
  ASSERT_NE(ready(), nullptr);
  const MeshKey a = key_at(kLon, kLat);
  MeshKey b{}, c{};
  MeshKey_Offset(state(), a, b, 1, 0);
  MeshKey_Offset(state(), a, c, 2, 0);
  web_->script.body = ReplyBuilder()
                          .text(code_of(a), "KV")
                          .mesh(code_of(b), cell_record())
                          .mesh(code_of(c), cell_record())  // beyond missingCount: ignored
                          .end()
                          .body();
  // Only two cells are asked for, so missingCount is 2 and the third mesh record in the body has
  // no request to belong to.
  ASSERT_EQ(request({a, b}), 1);
  dispatch();
  ViewerState* s = state();
  // With 1 as the third argument the lookup also finds cells known to be empty; with 0 it finds
  // only cells that have a record. Cell a is found the first way and not the second.
  EXPECT_GE(MeshCache_Lookup(s, a, 1, 0), 0);
  EXPECT_LT(MeshCache_Lookup(s, a, 0, 0), 0);  // known empty, no record
  EXPECT_GE(MeshCache_Lookup(s, b, 0, 0), 0);
  // Searched the wider way, so the extra cell was not even noted as empty.
  EXPECT_LT(MeshCache_Lookup(s, c, 1, 0), 0);
  EXPECT_TRUE(noted(16, 0));
}

TEST_F(DownloadTest, ServerRecordsReachTheCallbackAndTheState) {
  ASSERT_NE(ready(), nullptr);
  const MeshKey centre = key_at(kLon, kLat);
  for (int i = 0; i < 3; ++i) {
    MarkRecord m{};
    m.lon = kLon + i;
    m.lat = kLat + i;
    ops()->AddMark(viewer_, &m);
  }
  ops()->AddMarkLine(viewer_, 0, 1, 1);
  ops()->AddMarkLine(viewer_, 1, 2, 1);
  // Sixteen digits with no terminator, one more than the viewer keeps: the stamp is cut to 15
  // characters, as checked below.
  std::vector<std::uint8_t> vics(16, 'v');
  std::memcpy(vics.data(), "2026121712000099", 16);
  web_->script.body = ReplyBuilder()
                          .error(1, 9)  // flag 1: not reported
                          .error(0, 7)
                          .text("MESSAGE_T", "hello")
                          .record("VICS_T", vics)
                          .summary({{1200, 300}, {800, 200}})
                          .summary({{1, 1}})  // a wrong number of legs changes nothing
                          .record("SUMMARY_T", {0, 0, 9, 0})  // announces 9 legs it does not hold
                          .end()
                          .body();
  ASSERT_EQ(request({centre}), 1);
  dispatch();
  ViewerState* s = state();
  ASSERT_GE(notes_.size(), 3u);
  // The first note is error 7, so the record with flag 1 and code 9 before it left no note.
  EXPECT_EQ(notes_[0], (Note{32, 32, 7, {}}));
  EXPECT_EQ(notes_[1].category, 32u);
  EXPECT_EQ(notes_[1].code, 64u);
  EXPECT_EQ(notes_[1].text, "hello");
  EXPECT_STREQ(s->vicsStamp, "202612171200009");
  // The values are those of the two-leg summary, leg by leg in the order the lines were added. The
  // two faulty summaries came later and did not overwrite them.
  EXPECT_EQ(ops()->GetMarkLineLength(viewer_, 0), 1200);
  EXPECT_EQ(ops()->GetMarkLineSecondValue(viewer_, 0), 300);
  EXPECT_EQ(ops()->GetMarkLineLength(viewer_, 1), 800);
  EXPECT_EQ(s->summaryReceived, 1);

  // A callback answering 0 to the error stops the records after it.
  notes_.clear();
  // The callback now answers 0. The stamp is emptied first, so that a traffic record read in spite
  // of the answer would show.
  answer_ = 0;
  ops()->SetVicsStamp(viewer_, "");
  web_->script.body = ReplyBuilder().error(0, 7).record("VICS_T", vics).end().body();
  ASSERT_EQ(request({centre}), 1);
  dispatch();
  EXPECT_EQ(s->vicsStamp[0], 0);
  EXPECT_EQ(notes_.at(0), (Note{32, 32, 7, {}}));
  // Stopping at the error still ends the download properly, so the viewer can send again.
  EXPECT_EQ(s->downloading, 0);
}

TEST_F(DownloadTest, ViewerDataRecordsAreCheckedStoredAndTakenOver) {
  ASSERT_NE(ready(), nullptr);
  const MeshKey centre = key_at(kLon, kLat);
  td::PaletteDescription d;
  d.stamp = "B000000042";
  // A palette alone: (16, 16) and no (16, 0).
  web_->script.body = ReplyBuilder().record("PALETTE_T", td::BuildPalette(d)).end().body();
  ASSERT_EQ(request({centre}), 1);
  dispatch();
  EXPECT_TRUE(noted(16, 16));
  EXPECT_FALSE(noted(16, 0));
  // The stamp inside the palette becomes both the palette's own and the one sent with later
  // requests.
  EXPECT_STREQ(state()->paletteStamp, "B000000042");
  EXPECT_STREQ(state()->dataStamp, "B000000042");

  // A BMP icon sheet is stored as "icon.bmp"; a shield sheet as "mark.png".
  notes_.clear();
  const std::vector<std::uint8_t> bmp = sheet_bmp(20, 10);
  web_->script.body = ReplyBuilder().record("ICON_T", bmp).record("MARK_T", sheet_png()).end().body();
  ASSERT_EQ(request({centre}), 1);
  dispatch();
  EXPECT_TRUE(noted(16, 16));
  // This image is loaded for the test, which has to release it. The one in the state belongs to
  // the viewer and is only looked at.
  IImage* icon = Store_LoadImage(shell_, module_, "icon.bmp", "icon.db");
  ASSERT_NE(icon, nullptr);
  NavImageInfo info{};
  IImage_GetInfo(icon, &info);
  EXPECT_EQ(info.width, 20);
  IImage_Release(icon);
  IImage_GetInfo(state()->iconImage, &info);
  EXPECT_EQ(info.width, 20);
  IImage* mark = Store_LoadImage(shell_, module_, "mark.png", "mark.db");
  EXPECT_NE(mark, nullptr);
  if (mark) IImage_Release(mark);

  // Refused ones change neither the viewer nor its stores.
  notes_.clear();
  // Copies of the files are taken before the bad reply, so a refused sheet that was written and
  // then removed again would still show as a difference if the bytes changed.
  const std::vector<std::uint8_t> palette_before = data_file("palette.db");
  const std::vector<std::uint8_t> icons_before = data_file("icon.db");
  IImage* icon_before = state()->iconImage;
  std::vector<std::uint8_t> bad_palette = td::BuildPalette(d);
  // Cuts a valid palette down to 20 bytes, so it fails on its size and not on an unknown form. The
  // icon text below starts with the letters of a BMP but has no header behind them.
  bad_palette.resize(20);
  web_->script.body = ReplyBuilder()
                          .record("PALETTE_T", bad_palette)
                          .text("ICON_T", "BM not a picture")
                          .record("MARK_T", {})
                          .end()
                          .body();
  ASSERT_EQ(request({centre}), 1);
  dispatch();
  EXPECT_FALSE(noted(16, 16));
  EXPECT_TRUE(noted(16, 0));
  EXPECT_EQ(data_file("palette.db"), palette_before);
  EXPECT_EQ(data_file("icon.db"), icons_before);
  // Compares the pointer and not only the size: the viewer must keep its image, not swap it for an
  // equal one.
  EXPECT_EQ(state()->iconImage, icon_before);
  EXPECT_NE(state()->paletteData, nullptr);
  EXPECT_STREQ(state()->paletteStamp, "B000000042");
}

// The width and height of a decoded sheet (0, 0 without one).
std::pair<int, int> size_of(IImage* image) {
  // Starts at zero, so a null image gives (0, 0) without a call on it.
  NavImageInfo info{};
  if (image) IImage_GetInfo(image, &info);
  return {info.width, info.height};
}

TEST_F(DownloadTest, DownloadedSheetsAreStoredDecodedAndReadBackByALaterViewer) {
  // Both forms of both sheets; each store holds the one entry of the form that came.
  struct Form {
    const char* name;
    std::vector<std::uint8_t> icon, mark;
    const char *iconEntry, *markEntry;
    std::pair<int, int> iconSize, markSize;
  };
  const std::vector<Form> forms = {
      {"PNG icons, BMP shields", sheet_png(), sheet_bmp(30, 6), "icon.png", "mark.bmp", {16, 16}, {30, 6}},
      {"BMP icons, PNG shields", sheet_bmp(40, 8), sheet_png(), "icon.bmp", "mark.png", {40, 8}, {16, 16}},
  };
  // Swaps the ending to name the entry that must not exist: "icon.png" keeps its first five
  // characters and becomes "icon.bmp".
  const auto other = [](const char* entry) {
    std::string e = entry;
    return e.substr(0, e.size() - 3) + (e.compare(e.size() - 3, 3, "png") == 0 ? "bmp" : "png");
  };
  for (const Form& f : forms) {
    SCOPED_TRACE(f.name);
    notes_.clear();
    ASSERT_NE(ready(), nullptr);
    web_->script.body = ReplyBuilder().record("ICON_T", f.icon).record("MARK_T", f.mark).end().body();
    ASSERT_EQ(request({key_at(kLon, kLat)}), 1);
    dispatch();
    EXPECT_TRUE(noted(16, 16));
    EXPECT_EQ(size_of(state()->iconImage), f.iconSize);
    EXPECT_EQ(size_of(state()->shieldImage), f.markSize);
    for (const auto& [store, entry, bytes] :
         {std::tuple{"icon.db", f.iconEntry, &f.icon}, std::tuple{"mark.db", f.markEntry, &f.mark}}) {
      std::uint8_t* data = nullptr;
      std::uint32_t size = 0;
      ASSERT_EQ(Store_Read(shell_, module_, entry, store, &data, &size), 0) << entry;
      // The entry holds the sheet's bytes after the archive's media header.
      ASSERT_GT(size, 0u);
      // The first byte of an entry is the length of its media header, so the sheet starts at data
      // + data[0]. What follows must be the downloaded bytes unchanged, not a picture encoded
      // again.
      EXPECT_EQ(std::vector<std::uint8_t>(data + data[0], data + size), *bytes) << entry;
      Helper_Free(data);
      EXPECT_NE(Store_Read(shell_, module_, other(entry).c_str(), store, &data, &size), 0) << other(entry);
      Helper_Free(data);
      // Writing a store must not leave a file with the added ending ".chk" in the data folder.
      EXPECT_FALSE(data_file_exists(std::string(store) + ".chk"));
    }
    // A viewer created afterwards on the same folder reads both sheets back.
    IMViewer* later = nullptr;
    // The first viewer is still open here, so the sheets must already be in the stores and not be
    // written only on release.
    ASSERT_EQ(IMViewer_Create(shell_, module_, &later), 0);
    EXPECT_EQ(IMViewer_Ops(later)->GetLastError(later), 0);
    EXPECT_EQ(size_of(IMViewer_State(later)->iconImage), f.iconSize);
    EXPECT_EQ(size_of(IMViewer_State(later)->shieldImage), f.markSize);
    IMViewer_Release(later);
  }

  // Sheets that decode to nothing, or to a picture without size, change neither the viewer nor
  // its stores, and the later viewer still reads the sheets of before.
  struct Bad {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<std::uint8_t> png_cut = sheet_png();
  // 24 bytes hold the PNG signature and the header chunk as far as width and height. The size can
  // be read, but there are no pixels to decode.
  png_cut.resize(24);
  std::vector<std::uint8_t> bmp_header = sheet_bmp(8, 8), bmp_cut = sheet_bmp(8, 8);
  // 54 bytes are the two BMP headers, 14 and 40 bytes, without any pixel data.
  bmp_header.resize(54);
  // One byte short is enough for refusal: a sheet is taken only when its last row is complete.
  bmp_cut.resize(bmp_cut.size() - 1);
  const std::vector<Bad> bad = {{"no bytes", {}},
                                {"text", {'h', 'e', 'l', 'l', 'o'}},
                                {"a PNG cut after its header", png_cut},
                                {"a BMP header alone", bmp_header},
                                {"a BMP of width 0", sheet_bmp(0, 8)},
                                {"a BMP of height 0", sheet_bmp(8, 0)},
                                {"a BMP cut in its last row", bmp_cut}};
  const std::vector<std::uint8_t> icons_before = data_file("icon.db"), marks_before = data_file("mark.db");
  // The viewer still holds the sheets of the second form, icons of 40 by 8 and shields of 16 by
  // 16. No new viewer is made ready in the loop, so these pointers stay comparable throughout.
  IImage* const icon_before = state()->iconImage;
  IImage* const mark_before = state()->shieldImage;
  const std::pair<int, int> icon_size = size_of(icon_before), mark_size = size_of(mark_before);
  ASSERT_NE(mark_before, nullptr);
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    notes_.clear();
    // Sends the same bad bytes as both sheets, so each of the two paths is tested with each kind
    // of damage.
    web_->script.body = ReplyBuilder().record("ICON_T", b.bytes).record("MARK_T", b.bytes).end().body();
    ASSERT_EQ(request({key_at(kLon, kLat)}), 1);
    dispatch();
    // With no sheet accepted there is no (16, 16), and the reply ends like an ordinary one with
    // (16, 0).
    EXPECT_FALSE(noted(16, 16));
    EXPECT_TRUE(noted(16, 0));
    EXPECT_EQ(state()->iconImage, icon_before);
    EXPECT_EQ(state()->shieldImage, mark_before);
    EXPECT_EQ(data_file("icon.db"), icons_before);
    EXPECT_EQ(data_file("mark.db"), marks_before);
  }
  IMViewer* later = nullptr;
  ASSERT_EQ(IMViewer_Create(shell_, module_, &later), 0);
  EXPECT_EQ(size_of(IMViewer_State(later)->iconImage), icon_size);
  EXPECT_EQ(size_of(IMViewer_State(later)->shieldImage), mark_size);
  IMViewer_Release(later);
}

TEST_F(DownloadTest, TimeOutCancelAndRefusedTimer) {
  ASSERT_NE(ready(), nullptr);
  const MeshKey centre = key_at(kLon, kLat);
  ViewerState* s = state();
  s->savedCentreLon = kLon - 5;
  // 30 s without an answer: (16, 1), the view restored, nothing left running.
  web_->script.body = ReplyBuilder().end().body();
  // Holds back the body, so the request is answered but never finishes and only the clock can end
  // it. The setting also stays on for the cancel below.
  web_->script.hold_body = true;
  ASSERT_EQ(request({centre}), 1);
  dispatch();
  advance(29000);
  EXPECT_EQ(s->downloading, 1);
  EXPECT_FALSE(noted(16, 1));
  // 29000 and 1500 make 30500 ms, just past the limit of 30000, while the check before it was
  // still inside.
  advance(1500);
  EXPECT_EQ(s->downloading, 0);
  EXPECT_TRUE(noted(16, 1));
  EXPECT_EQ(s->centreLon, kLon - 5);
  EXPECT_EQ(s->receiveBuffer, nullptr);
  // The time-out also has to let go of the body that was being read, not only of the viewer's own
  // buffers.
  EXPECT_EQ(web_->live_sources, 0);

  // The cancel during the body: (16, 2) and 1; then 0 while nothing runs.
  notes_.clear();
  ASSERT_EQ(request({centre}), 1);
  dispatch();
  EXPECT_EQ(ops()->GetDownloadState(viewer_), 1);
  EXPECT_EQ(ops()->CancelDownload(viewer_), 1);
  // The note is there without another dispatch, so the cancel reports from within the call.
  EXPECT_EQ(notes_, (std::vector<Note>{{16, 2, 0, {}}}));
  EXPECT_EQ(ops()->CancelDownload(viewer_), 0);
  EXPECT_EQ(ops()->GetDownloadState(viewer_), 0);
  // Goes past the full 30 seconds again; a timer left running by the cancel would add a (16, 1).
  advance(31000);
  EXPECT_EQ(notes_.size(), 1u);  // the cancelled request's time-out never fires

  // A request whose time-out the shell refuses (its timer slot for the callback is busy) is not sent.
  ASSERT_EQ(IShell_SetTimer(shell_, 60000, MapData_OnTimeout, nullptr), 0);
  web_->urls.clear();
  // The timer is set before anything is sent. When that fails, the request gives back its buffers
  // and reports kErrorNoMemory, and the web interface never sees an address.
  EXPECT_EQ(request({centre}), 0);
  EXPECT_TRUE(web_->urls.empty());
  EXPECT_EQ(last_error(), kErrorNoMemory);
  EXPECT_EQ(s->receiveBuffer, nullptr);
  EXPECT_EQ(s->response, nullptr);
  // Removes the test's own timer, which would otherwise call the time-out function with a null
  // viewer.
  IShell_CancelTimer(shell_, MapData_OnTimeout, nullptr);
}

TEST_F(DownloadTest, ReloadIsBoundedAndNeverLeavesTheViewerBusy) {
  ASSERT_NE(ready(), nullptr);
  // Without a web interface: nothing sent, not busy, lastError 128.
  ops()->SetWeb(viewer_, nullptr, 30000);
  EXPECT_EQ(ops()->ReloadViewerData(viewer_, 1), 0);
  EXPECT_EQ(ops()->GetDownloadState(viewer_), 0);
  EXPECT_EQ(last_error(), kErrorNoTarget);
  // The interface is missing here too, but with 2 as the argument the error left behind is
  // kErrorNoIcon.
  EXPECT_EQ(ops()->ReloadViewerData(viewer_, 2), 0);
  EXPECT_EQ(last_error(), kErrorNoIcon);

  // Against a server that never sends a palette: one request, then (16, 1), no redraw.
  ops()->SetWeb(viewer_, web_.get(), 30000);
  web_->script.body = ReplyBuilder().end().body();
  web_->urls.clear();
  notes_.clear();
  ASSERT_EQ(ops()->ReloadViewerData(viewer_, 1), 1);
  EXPECT_EQ(ops()->GetDownloadState(viewer_), 1);
  // A second reload while one is running is refused and leaves the first alone; the single address
  // counted below shows that nothing more was sent.
  EXPECT_EQ(ops()->ReloadViewerData(viewer_, 1), 0);
  EXPECT_EQ(last_error(), kErrorDownloading);
  dispatch();
  EXPECT_EQ(web_->urls.size(), 1u);
  EXPECT_NE(web_->urls[0].find("&PFL=2.150.0000000000"), std::string::npos);
  // "MESH=" is followed directly by "&": a reload sends an empty cell list and asks for viewer
  // data only.
  EXPECT_EQ(web_->urls[0].find("MESH=&"), web_->urls[0].find("MESH="));
  // The same reply, an end marker alone, counts as success for a cell request but as failure here,
  // because the palette did not come. The exact list also rules out a redraw note.
  EXPECT_EQ(notes_, (std::vector<Note>{{16, 1, 0, {}}}));
  EXPECT_EQ(ops()->GetDownloadState(viewer_), 0);

  // A reply with both brings the viewer back: (16, 16).
  notes_.clear();
  web_->script.body =
      ReplyBuilder().record("PALETTE_T", td::BuildPalette({})).record("ICON_T", sheet_png()).end().body();
  ASSERT_EQ(ops()->ReloadViewerData(viewer_, 1), 1);
  dispatch();
  // Palette and icons arrive in one reply and are reported together by a single note.
  EXPECT_EQ(notes_, (std::vector<Note>{{16, 16, 0, {}}}));
  EXPECT_NE(state()->paletteData, nullptr);
  EXPECT_NE(state()->iconImage, nullptr);
}

}  // namespace
}  // namespace nav::viewer::test
