/*
 * Opens a device folder, filling a new one from a built-in profile, and keeps one shared Device
 * for the process. current_device and open_current_device open it on first need under a mutex and
 * then return the same object; use_device replaces it. Opening checks the profile before it makes
 * anything, then makes the folders, and sets the process's clock and faults last. Later profile
 * changes go to memory and then to device.ini through a renamed temporary file, while overrides
 * stay in memory.
 */
#include "platform/device/device.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/base/clock.h"
#include "platform/base/faults.h"
#include "platform/base/text.h"
#include "platform/base/time.h"
#include "platform/device/placeholders.h"

namespace platform {

namespace fs = std::filesystem;

// Device::open parses this text with the same parse_profile as a file on disk, so a syntax slip or
// a bad fault value here stops new devices from being created. Existing devices keep their own
// device.ini, so an edit reaches only devices made afterwards. The raw string ends at the first
// closing parenthesis followed by a double quote, so the text must not contain that pair.
std::string default_profile_text() {
  return R"(# Profile of this device. Host paths may use ${bin} (the folder of the running program) and
# ${lib} (the shared objects beside it).

[screen]
width = 240
height = 320
bits_per_pixel = 16

[system]
codepage = 950
ui_language = 0x0404
time_zone = Asia/Taipei
os_major = 5
os_minor = 1
os_build = 1700
platform = PocketPC
oem_info = Calvora Phone
processors = 1
memory_total = 67108864
memory_available = 33554432
storage_free = 268435456

[identity]
imei = 355555123456789
imsi = 466920123456789
manufacturer = Calvora
model = CP-1
revision = 1.0
subscriber_number = 0912345678
operator = Pelmo Telecom

[radio]
power = on
sim = ready
registration = home

[sound]
# Where sounds go: null (silent; a sound lasts as long as its samples would) or alsa (the host's
# sound card, alsa_device = default).
output = null

[connection]
# How the connection manager answers: connected (already up), connect (up after
# polls_until_connected waiting answers and connect_delay_ms), refuse, fail (fail_status after
# the wait), drop (up, then down after drop_after_polls answers or drop_after_ms).
# proxy = host:port is the HTTP proxy it reports.
behaviour = connected
polls_until_connected = 1

[network]
# The device's own host name and address (name lookup and the network-present check answer
# from here), the desktop pass-through peer ("ppp_peer"; empty: none), and certificates the
# device trusts besides the system's (a PEM file and a folder of them; relative to the device).
host_name = Phone
address = 10.0.0.2
ppp_peer =
ca_file =
ca_dir =

[serial]
# COMn = host device path, e.g. COM4 = /dev/ttyUSB0 (a real tty or a pty).
# COMn.driver_position = latitude,longitude in degrees: the position the GPS driver behind the
# port answers its control call with; without it the driver knows none.
# timeout_cap_ms = n (tests only): no read or write time-out of a port waits longer than n ms.

[programs]
# Phone program path (or, without a folder, a file name found in any folder) = host executable.
# Each path with a folder gets an empty placeholder file when the device is created; a start
# needs the phone file to exist.
\Program Files\Wayfell\Wayfell.exe = ${bin}/Wayfell
# The navigation maker's program in the navigation data folder is the navigation client itself.
Roventa.exe = ${bin}/Wayfell
KRVMPPC.exe = ${bin}/KRVMPPC
updater.exe = ${bin}/updater
tmpupdater.exe = ${bin}/updater
Fenmoor.exe = ${bin}/Fenmoor
\Program Files\Fenmoor\Fenmoor.exe = ${bin}/Fenmoor
Customization.exe = ${bin}/Customization
Bourselight.exe = ${bin}/Bourselight
Quickcall.exe = ${bin}/Quickcall
Pennock.exe = ${bin}/Pennock
Fixpush.exe = ${bin}/Fixpush
Startup.exe = ${bin}/Startup
# The platform's demo programs: the edit, list and combo controls; menus, soft keys and message
# boxes; the class-library layer with its list view, menus, up-down control and progress bar.
\Windows\ctldemo.exe = ${bin}/ctldemo
\Windows\ui_demo.exe = ${bin}/ui_demo
\Windows\classdemo.exe = ${bin}/classdemo
# The shell's hosts: the today screen (Pocket PC) and the home screen (Smartphone).
\Windows\today.exe = ${bin}/today
\Windows\home.exe = ${bin}/home
# Platform programs that the system starts but does not include: stand-ins that record their start.
\Windows\iexplore.exe = ${bin}/standin
\Windows\tmail.exe = ${bin}/standin
\Windows\wmplayer.exe = ${bin}/standin
\Windows\wceload.exe = ${bin}/standin
\Windows\cprog.exe = ${bin}/standin
\Windows\pmsnlauncher.exe = ${bin}/standin
\Windows\syncml.exe = ${bin}/standin
\Windows\Backup.exe = ${bin}/standin
\Windows\Steadypane.exe = ${bin}/standin
\Program Files\SiRFAGPSDemo\SiRFAGPSDemo.exe = ${bin}/standin

[cards]
# Storage cards: name = attributes (0x40 in ROM, 0x2000 ROM module, 1 read-only), free bytes,
# present or removed. Each card is a folder at the root of fs/.
Storage Card = 0, 268435456, present

[handlers]
# URL scheme or document extension = the phone program that opens it (with the URL, or the
# document's full path, as its command line).
http = \Windows\iexplore.exe
https = \Windows\iexplore.exe
mailto = \Windows\tmail.exe
tel = \Windows\cprog.exe
.htm = \Windows\iexplore.exe
.html = \Windows\iexplore.exe
.txt = \Windows\iexplore.exe
.mp3 = \Windows\wmplayer.exe
.wma = \Windows\wmplayer.exe
.wav = \Windows\wmplayer.exe
.wmv = \Windows\wmplayer.exe
.cab = \Windows\wceload.exe

[files]
# Installed files: phone path = host file, copied onto the device when missing (the feed
# reader's package: its environment file, language modules, skin table and skin pictures).
\Program Files\Fenmoor\fenmoor.conf.xml = ${bin}/fenmoor-package/fenmoor.conf.xml
\Program Files\Fenmoor\Fenmoor.exe.en.mui = ${bin}/fenmoor-package/Fenmoor.exe.en.mui
\Program Files\Fenmoor\Fenmoor.exe.zh-chs.mui = ${bin}/fenmoor-package/Fenmoor.exe.zh-chs.mui
\Program Files\Fenmoor\Fenmoor.exe.zh-cht.mui = ${bin}/fenmoor-package/Fenmoor.exe.zh-cht.mui
\Program Files\Fenmoor\skin.xml = ${bin}/fenmoor-package/skin.xml
\Program Files\Fenmoor\help.htm = ${bin}/fenmoor-package/help.htm
\Program Files\Fenmoor\skin\banner.png = ${bin}/fenmoor-package/skin/banner.png
\Program Files\Fenmoor\skin\main_bg.png = ${bin}/fenmoor-package/skin/main_bg.png
\Program Files\Fenmoor\skin\article_icons.png = ${bin}/fenmoor-package/skin/article_icons.png
\Program Files\Fenmoor\skin\chooser_icons.png = ${bin}/fenmoor-package/skin/chooser_icons.png
\Program Files\Fenmoor\skin\dialog_bg.png = ${bin}/fenmoor-package/skin/dialog_bg.png
\Program Files\Fenmoor\skin\channel_icons.png = ${bin}/fenmoor-package/skin/channel_icons.png
\Program Files\Fenmoor\skin\logo.png = ${bin}/fenmoor-package/skin/logo.png

[libraries]
# Phone library name = host shared object; "name#ordinal = export" maps exports known by ordinal.
zlib.dll = libz.so.1
# The feed reader's ticker: a today-screen item, or a home-screen plug-in on a Smartphone.
FenmoorTicker.dll = ${lib}/libFenmoorTicker.so
FenmoorTicker.dll#240 = InitializeCustomItem
FenmoorTicker.dll#241 = CustomItemOptionsDlgProc

[today]
# The today screen's rows, in order: library of the library table = the item's name.
FenmoorTicker.dll = FenmoorTicker

[home]
# The home screen's plug-ins, top first, on a device whose platform is Smartphone: class id =
# library of the library table.
{FAF34F21-07C7-449e-8E77-F03B7538192D} = FenmoorTicker.dll

[registry]
# Values a new registry starts with: ROOT\key\path\value name = type:data. The ticker starts
# the reader by its path and finds it by the share block name of the reader's environment file
# (app-handle-name in fenmoor.conf.xml).
HKLM\Software\Pelmo\FenmoorTicker.QVL\launch = sz:\Program Files\Fenmoor\Fenmoor.exe
HKLM\Software\Pelmo\FenmoorTicker.QVL\handle = sz:_pelmorss_2.1_

[faults]
# site[:subject] = error[,times[,from]] or kill[,pass]
)";
}

// The link names the running executable whatever the working directory is; the working directory
// serves only when the link cannot be read.
fs::path executable_dir() {
  std::error_code ec;
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path() : exe.parent_path();
}

// ${lib} is the "lib" folder next to the executable's own folder: for a program in /opt/x/bin it
// gives /opt/x/lib.
std::string expand_host_path(std::string_view value) {
  std::string out(value);
  auto replace = [&](std::string_view token, const std::string& with) {
    // The search goes on after the inserted text, so a replacement that contains the token itself
    // cannot make this loop endless.
    for (auto pos = out.find(token); pos != std::string::npos; pos = out.find(token, pos + with.size()))
      out.replace(pos, token.size(), with);
  };
  auto bin = executable_dir();
  replace("${bin}", bin.string());
  replace("${lib}", (bin.parent_path() / "lib").string());
  return out;
}

namespace {

// "[system] fixed_time = YYYY-MM-DD HH:MM", local time of the device's zone.
std::optional<SYSTEMTIME> parse_fixed_time(std::string_view text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
  char end = 0;
  const std::string s(text);
  // The extra %c catches trailing text. "2024-1-02 03:04x" also has 16 characters, but it fills
  // six fields instead of five and is refused; the length test refuses other short or long forms.
  if (s.size() != 16 || std::sscanf(s.c_str(), "%4d-%2d-%2d %2d:%2d%c", &year, &month, &day, &hour, &minute, &end) != 5)
    return std::nullopt;
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(year);
  st.wMonth = static_cast<WORD>(month);
  st.wDay = static_cast<WORD>(day);
  st.wHour = static_cast<WORD>(hour);
  st.wMinute = static_cast<WORD>(minute);
  std::int64_t unused = 0;
  // The conversion is called only for its verdict on the date; the milliseconds are thrown away.
  // Hour and minute have their upper limits checked here.
  if (hour > 23 || minute > 59 || !systemtime_utc_to_unix_ms(st, unused)) return std::nullopt;
  return st;
}

// The zone and the wall clock of the device become the process's.
void apply_time_settings(const Device& d) {
  // The zone is set first, because the fixed time is local time and is converted with it below.
  set_time_zone(d.setting("system", "time_zone", "Asia/Taipei"));
  std::optional<std::int64_t> fixed;
  if (auto st = parse_fixed_time(d.setting("system", "fixed_time")); st)
    if (std::int64_t ms = 0; systemtime_local_to_unix_ms(*st, ms)) fixed = ms;
  // Without a usable fixed_time this passes an empty value, which replaces whatever an earlier
  // device of this process had set.
  set_fixed_wall_time(fixed);
}

// The profile's own rules beyond its syntax: every [faults] value is "error[,times[,from]]" or
// "kill[,pass]", a fixed time is a date and a time of day.
std::optional<std::string> profile_value_problem(std::string_view section, std::string_view key, std::string_view value) {
  // An empty result means the entry is accepted; a returned text is the reason the parser reports.
  // Section and key names are compared without regard to case.
  if (equal_nocase_utf8(section, "system") && equal_nocase_utf8(key, "fixed_time") && !parse_fixed_time(value))
    return "fixed_time is YYYY-MM-DD HH:MM, not \"" + std::string(value) + "\"";
  if (!equal_nocase_utf8(section, "faults")) return std::nullopt;
  // A key has the form site[:subject], so ":x" has a subject but no site and is refused.
  if (key.empty() || key.front() == ':') return "a fault names its site before the subject: \"" + std::string(key) + "\"";
  if (!parse_fault_value(value))
    return "a fault is error[,times[,from]] or kill[,pass] (an error code and counts, each above 0), not \"" +
           std::string(value) + "\"";
  return std::nullopt;
}

}  // namespace

std::optional<IniFile> parse_profile(std::string_view text, IniFile::ParseError* error) {
  // The value rules run inside the parser, so a bad value is reported through `error` with its
  // line number, just like a syntax error.
  return IniFile::parse(text, error, profile_value_problem);
}

// The order of steps matters: profile, folders, descriptor, first-time files, then the settings
// that affect the whole process. An early return drops `d`, whose destructor closes the descriptor
// if it was opened. The new device does not become the current one here; that is up to the caller.
Result<std::shared_ptr<Device>> Device::open(const fs::path& root_in, std::string* problem) {
  std::error_code ec;
  fs::path root = fs::absolute(root_in, ec);
  if (ec) return Error{ERROR_PATH_NOT_FOUND};
  // The constructor is private, which rules out std::make_shared.
  std::shared_ptr<Device> d(new Device);
  d->root_ = root;

  // The profile is read before anything is made: a device whose profile cannot be used stays
  // as it is.
  std::ifstream in(d->profile_path(), std::ios::binary);
  // This flag decides both where the profile text comes from and whether the first-time files and
  // device.ini are written further down.
  const bool fresh = !in;
  std::stringstream text;
  if (in) text << in.rdbuf();
  IniFile::ParseError error;
  auto profile = parse_profile(fresh ? default_profile_text() : text.str(), &error);
  if (!profile) {
    // The message reads like "/dev1/device.ini:12: reason"; open_current_device prints it behind
    // the program's name.
    if (problem) *problem = d->profile_path().string() + ":" + std::to_string(error.line) + ": " + error.reason;
    return Error{ERROR_BAD_FORMAT};
  }
  d->profile_ = std::move(*profile);

  fs::create_directories(d->fs_root(), ec);
  if (ec) return Error{ERROR_CANNOT_MAKE};
  if (!fs::exists(d->run_dir())) {
    fs::create_directory(d->run_dir(), ec);
    if (ec) return Error{ERROR_CANNOT_MAKE};
  }
  ::chmod(d->run_dir().c_str(), 0700);

  // The folder has to exist by now. O_PATH gives a handle for resolving paths below fs/, not for
  // reading the folder itself.
  d->fs_fd_ = ::open(d->fs_root().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (d->fs_fd_ < 0) return Error{ERROR_PATH_NOT_FOUND};

  // The phone's standard folders (the special folders among them) exist on every device.
  for (const auto* name : {"Windows", "Windows/Start Menu/Programs", "Windows/StartUp", "Windows/Fonts", "Program Files",
                           "My Documents", "Application Data", "Temp"}) {
    fs::create_directories(d->fs_root() / name, ec);
  }
  if (fresh) {
    // The profile is written last, so a device whose creation failed half-way is made again.
    if (auto made = create_program_placeholders(*d); !made) return Error{made.error()};
    // An existing device skips this whole block, so opening it again does not repeat the
    // installation.
    if (auto made = install_package_files(*d); !made) return Error{made.error()};
    // Written whole under a temporary name, then renamed, so a reader never sees half of it.
    if (auto r = d->write_profile(); !r) return Error{r.error()};
  }

  // The clock and the faults belong to the process, not to the Device, so they are set only once
  // nothing above can fail any more.
  apply_time_settings(*d);
  // The values already passed profile_value_problem during parsing. use_device applies the time
  // settings again but does not load faults.
  if (const auto* faults = d->profile_.section("faults"))
    for (const auto& [k, v] : faults->entries) load_fault_line(k, v);
  return d;
}

// The descriptor is still -1 when opening failed before it was made.
Device::~Device() {
  if (fs_fd_ >= 0) ::close(fs_fd_);
}

// Writes device.ini.tmp beside the target and renames it over device.ini. Both are in the same
// folder, so the rename replaces the file in one step, and a failed write leaves the old profile
// in place.
Result<void> Device::write_profile() const {
  auto tmp = profile_path();
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << profile_.serialize();
    // Flushing brings a write error, such as a full disk, to light before the rename; the closing
    // brace then closes the file.
    out.flush();
    if (!out) return Error{ERROR_WRITE_FAULT};
  }
  std::error_code ec;
  fs::rename(tmp, profile_path(), ec);
  if (ec) return Error{ERROR_WRITE_FAULT};
  return {};
}

// Memory is changed first because write_profile saves what is in profile_. An override of the same
// key still hides the new value from setting().
Result<void> Device::update_setting(std::string_view section, std::string_view key, std::string_view value) {
  profile_.set(section, key, value);
  return write_profile();
}

// Overrides have an IniFile of their own, so a later write_profile does not carry them into
// device.ini.
void Device::override_setting(std::string_view section, std::string_view key, std::string_view value) {
  overrides_.set(section, key, value);
}

Result<void> Device::remove_setting(std::string_view section, std::string_view key) {
  // A setting that is not there gives ERROR_FILE_NOT_FOUND, and the file is not rewritten.
  if (!profile_.remove(section, key)) return Error{ERROR_FILE_NOT_FOUND};
  return write_profile();
}

namespace {

// A function-local static is built on first use, so the mutex is ready even for code that runs
// during static initialization.
std::mutex& device_mutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<Device>& device_slot() {
  // The slot is never deleted, so code that runs while the process exits can still reach the
  // device. The slot's own reference is therefore not released at exit.
  static auto* slot = new std::shared_ptr<Device>;
  return *slot;
}

}  // namespace

// The lock is held for the whole opening, so two threads cannot both create the device. The mutex
// is not recursive: nothing that Device::open calls may ask for the current device.
Result<std::shared_ptr<Device>> open_current_device() {
  std::lock_guard g(device_mutex());
  if (device_slot()) return device_slot();
  const char* env = std::getenv("DEVICE_ROOT");
  // An empty DEVICE_ROOT counts as unset.
  fs::path root = env && *env ? fs::path(env) : fs::current_path() / "device";
  std::string problem;
  auto d = Device::open(root, &problem);
  if (!d && !problem.empty()) {
    // A profile that cannot be used stops the program before it does anything on the device.
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, problem.c_str());
    std::exit(1);
  }
  // Failures other than a bad profile come back as an error and leave the slot empty, so the next
  // call tries again.
  if (!d) return d;
  device_slot() = *d;
  return d;
}

// Turns a failed opening into null, which callers have to check, as device_key does.
std::shared_ptr<Device> current_device() {
  auto d = open_current_device();
  return d ? *d : nullptr;
}

void use_device(std::shared_ptr<Device> device) {
  std::lock_guard g(device_mutex());
  // The parameter is empty after the move, so the next line reads the slot. Anyone still holding
  // the previous device keeps it alive. After a null, the clock stays as it was and the next
  // request opens the device from DEVICE_ROOT.
  device_slot() = std::move(device);
  if (device_slot()) apply_time_settings(*device_slot());
}

}  // namespace platform
