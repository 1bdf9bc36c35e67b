/*
 * Runs the program's main form inside a test, with its environment pointed at a temporary home,
 * and gathers what it does into one ordered list, events. The constructor sets up the folders and
 * opens the settings database, Create builds the form and hooks up the observers, and Start also
 * loads it. Settings lines, tray and wallpaper calls, repaints and changed fields of the form and
 * its controls all append to that list, so a test can check their order across sources.
 */
#include "support/AppHarness.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "platform/UserFolders.h"

namespace scenara::test {
namespace {

// A damaged database is a non-fatal test failure: ADD_FAILURE, unlike ASSERT_*, may be used in a
// function that returns a value, and the storage is still handed on.
std::unique_ptr<SqliteSettingsStorage> OpenDatabase(const std::string& path) {
    auto opened = SqliteSettingsStorage::Open(path);
    if (opened.damaged)
        ADD_FAILURE() << "fresh settings database reported damaged: " << opened.reason;
    // A member of a local is not moved implicitly on return, hence the std::move.
    return std::move(opened.storage);
}

std::string Join(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& s : items) out += (out.empty() ? "" : "|") + s;
    return out;
}

// The state of a control that the events report, field by field.
std::vector<std::pair<std::string, std::string>> Fields(const Control& c) {
    // The casts below are independent tests, not an else chain, so a control contributes the
    // fields of every type it matches.
    std::vector<std::pair<std::string, std::string>> f = {
        {"ToolTipText", c.ToolTipText()},
        {"Enabled", c.Enabled() ? "true" : "false"},
        {"Visible", c.Visible() ? "true" : "false"},
    };
    if (const auto* cap = dynamic_cast<const CaptionedControl*>(&c))
        f.emplace_back(c.Kind() == Control::Kind::TextBox ? "Text" : "Caption", cap->Caption());
    if (const auto* s = dynamic_cast<const Slider*>(&c))
        f.emplace_back("Value", std::to_string(s->Value()));
    if (const auto* b = dynamic_cast<const CheckBox*>(&c))
        f.emplace_back("Value", std::to_string(b->Value()));
    if (const auto* l = dynamic_cast<const ListBox*>(&c)) {
        // A long list is logged by its length, so that filling it stays linear.
        std::vector<std::string> items;
        // The length test sits in the loop condition, so a list of 65 reads no item and is logged
        // as "65 entries". A change of text that keeps such a length therefore shows no difference
        // in Items.
        for (int i = 0; i < l->ListCount() && l->ListCount() <= 64; ++i)
            items.push_back(l->List(i));
        f.emplace_back("Items", l->ListCount() <= 64 ? Join(items)
                                                     : std::to_string(l->ListCount()) + " entries");
        f.emplace_back("ListIndex", std::to_string(l->ListIndex()));
    }
    if (const auto* d = dynamic_cast<const DirectoryList*>(&c))
        f.emplace_back("Path", d->Path());
    if (const auto* l = dynamic_cast<const FileList*>(&c)) {
        f.emplace_back("Path", l->Path());
        f.emplace_back("ListIndex", std::to_string(l->ListIndex()));
    }
    if (const auto* d = dynamic_cast<const DriveList*>(&c))
        f.emplace_back("Drive", d->Drive());
    if (const auto* t = dynamic_cast<const Timer*>(&c))
        f.emplace_back("Interval", std::to_string(t->Interval()));
    return f;
}

// The picture counts only by its size, such as "640x480", so swapping it for another of equal size
// is no change here.
std::vector<std::pair<std::string, std::string>> Fields(const Form& w) {
    return {
        {"Caption", w.Caption()},
        {"Visible", w.Visible() ? "true" : "false"},
        {"WindowState", std::to_string(w.WindowState())},
        {"ShowInTaskbar", w.ShowInTaskbar() ? "true" : "false"},
        {"Closed", w.Closed() ? "true" : "false"},
        {"Picture", w.Picture_().Empty() ? std::string("empty")
                                         : std::to_string(w.Picture_().width) + "x" +
                                               std::to_string(w.Picture_().height)},
    };
}

// Calls `log` with "name.field=value" for each field that differs from the last time.
template <class T>
std::function<void()> DiffLogger(const T& object, std::string name,
                                 std::function<void(const std::string&)> log) {
    // Shared because std::function may copy the closure, and the copies must compare against the
    // same last values. Filling it now makes the current state the baseline, which is not logged.
    auto last = std::make_shared<std::map<std::string, std::string>>();
    for (const auto& [field, value] : Fields(object)) (*last)[field] = value;
    // The object is held by reference and must outlive the callback; the name and the log function
    // are kept by value.
    return [&object, name = std::move(name), log = std::move(log), last] {
        for (const auto& [field, value] : Fields(object)) {
            std::string& seen = (*last)[field];
            if (seen == value)
                continue;
            seen = value;
            log(name + "." + field + "=" + value);
        }
    };
}

}  // namespace

// The recording tray, with each call also written to the events.
class AppHarness::LoggingTray final : public NotifyIcon {
  public:
    LoggingTray(RecordingNotifyIcon& tray, std::vector<std::string>& events)
        : tray_(tray), events_(events) {}
    bool Shell_NotifyIconA(std::uint32_t message, const NOTIFYICONDATA& data) override {
        static const char* const kNames[] = {"add", "modify", "delete"};
        // Written before the call is forwarded, so the event appears whatever the tray returns.
        // Message 1 gives "tray modify"; 3 and above give "tray ?".
        events_.push_back(std::string("tray ") + (message < 3 ? kNames[message] : "?"));
        return tray_.Shell_NotifyIconA(message, data);
    }
    bool HostPresent() const override { return tray_.HostPresent(); }

  private:
    RecordingNotifyIcon& tray_;
    std::vector<std::string>& events_;
};

// Logs the path alone, before forwarding; action, param and flags reach the target but not the
// events.
class AppHarness::LoggingWallpaper final : public Wallpaper {
  public:
    LoggingWallpaper(Wallpaper& target, std::vector<std::string>& events)
        : target_(target), events_(events) {}
    bool SystemParametersInfoA(unsigned action, unsigned param, const std::string& path,
                               unsigned flags) override {
        events_.push_back("wallpaper " + path);
        return target_.SystemParametersInfoA(action, param, path, flags);
    }

  private:
    Wallpaper& target_;
    std::vector<std::string>& events_;
};

// Members are initialized in the order the class declares them, not in the order of this list.
// That order has to keep home before the paths built on it, the environment variables before
// SettingsDatabasePath(), and databasePath before database, which settings then dereferences.
AppHarness::AppHarness(Options options)
    : home(temp / "home"),
#ifdef _WIN32
      configHome(Native(home + "/AppData/Roaming")),
      pictures(Native(home + "/Pictures")),
      homeEnv_("USERPROFILE", home.c_str()),
      configEnv_("APPDATA", configHome.c_str()),
#else
      configHome(home + "/.config"),
      pictures(home + "/Pictures"),
      homeEnv_("HOME", home.c_str()),
      configEnv_("XDG_CONFIG_HOME", configHome.c_str()),
#endif
      databasePath(SettingsDatabasePath()),
      database(OpenDatabase(databasePath)),
      settings(*database) {
    MakeFolder(home);
    // Without the option, pictures still names the path but no folder is made there.
    if (options.picturesFolder)
        MakeFolder(pictures);
    settings.log = [this](const std::string& line) { events.push_back(line); };
}

// Defaulted here because destroying the logging wrappers needs their complete types, which only
// this file defines.
AppHarness::~AppHarness() = default;

// Writes to the storage beneath settings, whose log callback is thus bypassed.
void AppHarness::Seed(const std::string& section, const std::string& key,
                      const std::string& value) {
    database->Write(kAppName, section, key, value);
}

std::optional<std::string> AppHarness::Stored(const std::string& section, const std::string& key) {
    return database->Read(kAppName, section, key);
}

// Builds the form once; later calls return the same one.
FrmMain& AppHarness::Create() {
    if (frm_)
        return *frm_;
    // The wrappers come first since the Platform below takes them by dereference. The pointers
    // wallpaper, fileSystem and pictureSaver must be set by now too.
    loggingTray_ = std::make_unique<LoggingTray>(tray, events);
    loggingWallpaper_ = std::make_unique<LoggingWallpaper>(*wallpaper, events);
    frm_ = std::make_unique<FrmMain>(Platform{
        clock, dialogs, screen, *fileSystem, settings, *loggingTray_, foreground, pictureLoader,
        *pictureSaver, *loggingWallpaper_, random, processStart, fileDeletion});
    frm_->form.SetHWnd(kHWnd);
    frm_->form.SetHIcon(kHIcon);
    clock.Attach(frm_->Timer1);
    clock.Attach(frm_->Timer2ScreenShow);
    // Observed last, so the setup above stays out of the events while everything Load changes is
    // logged.
    Observe(*frm_);
    return *frm_;
}

// A test that has to act between construction and loading can call Create first; Start then loads
// that same form.
FrmMain& AppHarness::Start() {
    FrmMain& f = Create();
    f.form.Load();
    return f;
}

void AppHarness::Observe(FrmMain& f) {
    auto log = [this](const std::string& line) { events.push_back(line); };
    f.form.Observe(DiffLogger(f.form, f.form.Name(), log));
    // A repaint changes no field, so DiffLogger could not report it.
    f.form.ObserveRepaint([this] { events.push_back("FrmMain.Refresh"); });
    for (Control* c : f.Controls()) c->Observe(DiffLogger(*c, c->Name(), log));
}

}  // namespace scenara::test
