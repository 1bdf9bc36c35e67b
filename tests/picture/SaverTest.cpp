// The bitmap saver: what it writes (read back by our loader, ImageMagick and netpbm, header field
// by field), and every way a save fails, each leaving the earlier "Scenara.bmp" byte for byte
// and no temporary file. The tests run as root in CI, where permissions stop nothing: the
// failures come from a child process without root's rights, from small or read-only tmpfs
// mounts in a child's own mount namespace, and from a file size limit.

#ifndef _WIN32
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <optional>

#include "platform/picture/BitmapSaver.h"
#include "platform/picture/Codecs.h"
#include "platform/picture/PictureFile.h"
#include "support/ForwardingPictureSaver.h"
#include "support/PictureTesting.h"

namespace scenara::picture_test {
namespace {

using picture::BitmapSaver;
using picture::PictureFileLoader;

// A picture with every kind of pixel: opaque, half and fully transparent, in every colour.
Picture Varied(int width, int height) {
    Picture p = MakePicture(width, height, {});
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t i = static_cast<std::uint32_t>(y * width + x);
            const std::uint32_t alpha = i % 5 == 0   ? 0
                                        : i % 5 == 1 ? 0x80
                                        : i % 5 == 2 ? 0x01
                                                     : 0xFF;
            p.pixels.push_back(alpha << 24 | (i * 37 & 0xFF) << 16 | (i * 91 & 0xFF) << 8 |
                               (255 - (i * 13 & 0xFF)));
        }
    }
    return p;
}

// The picture as a bitmap without transparency shows it: composed onto black.
Picture OnBlack(const Picture& p) {
    Picture out = p;
    for (std::uint32_t& px : out.pixels) {
        const std::uint32_t a = px >> 24;
        std::uint32_t composed = 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8)
            composed |= ((px >> shift & 0xFF) * a + 127) / 255 << shift;
        px = composed;
    }
    return out;
}

class SaverRoundTrip : public testing::TestWithParam<std::pair<int, int>> {};

TEST_P(SaverRoundTrip, WritesA24BitBottomUpBitmapEveryReaderReadsAlike) {
    const auto [width, height] = GetParam();
    const Picture picture = Varied(width, height);
    const Picture want = OnBlack(picture);
    Scratch dir;
    const std::string path = dir / "Scenara.bmp";
    BitmapSaver().SavePicture(picture, path);

    const Bytes file = ReadBytes(path);
    const std::uint32_t stride = (static_cast<std::uint32_t>(width) * 3 + 3) / 4 * 4;
    const std::uint32_t image = stride * static_cast<std::uint32_t>(height);
    ASSERT_EQ(file.size(), 54u + image);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(Get32(file, 2), file.size()) << "file size";
    EXPECT_EQ(Get32(file, 6), 0u) << "reserved";
    EXPECT_EQ(Get32(file, 10), 54u) << "pixel offset";
    EXPECT_EQ(Get32(file, 14), 40u) << "header size";
    EXPECT_EQ(static_cast<std::int32_t>(Get32(file, 18)), width);
    EXPECT_EQ(static_cast<std::int32_t>(Get32(file, 22)), height) << "positive: bottom-up";
    EXPECT_EQ(Get16(file, 26), 1u) << "planes";
    EXPECT_EQ(Get16(file, 28), 24u) << "bits per pixel";
    EXPECT_EQ(Get32(file, 30), 0u) << "BI_RGB";
    EXPECT_EQ(Get32(file, 34), image) << "image size";
    EXPECT_EQ(Get32(file, 38), 3780u) << "96 dpi";
    EXPECT_EQ(Get32(file, 42), 3780u);
    EXPECT_EQ(Get32(file, 46), 0u) << "colours used";
    EXPECT_EQ(Get32(file, 50), 0u) << "colours important";
    // The first row in the file is the bottom one, blue first; the padding is zero.
    const std::uint32_t bottomLeft = want.At(0, height - 1);
    EXPECT_EQ(file[54], bottomLeft & 0xFF);
    EXPECT_EQ(file[55], bottomLeft >> 8 & 0xFF);
    EXPECT_EQ(file[56], bottomLeft >> 16 & 0xFF);
    for (int y = 0; y < height; ++y) {
        for (std::uint32_t i = static_cast<std::uint32_t>(width) * 3; i < stride; ++i)
            EXPECT_EQ(file[54 + static_cast<std::size_t>(y) * stride + i], 0) << "padding";
    }

    EXPECT_EQ(Difference(PictureFileLoader(picture::LinkedCodecs()).LoadPicture(path), want), "")
        << "our loader";
    // Each second reader that is there reads it; one that is there and reads nothing fails.
    const reference_tool::ImageMagickState& magickHere = reference_tool::ImageMagick();
    ASSERT_EQ(magickHere.broken, "");
    if (!magickHere.missing) {
        const reference_tool::ToolPicture magick = Magick(path);
        ASSERT_TRUE(reference_tool::Given(magick));
        EXPECT_EQ(Difference(magick, want), "") << "ImageMagick";
    }
    const std::optional<std::string> noNetpbm = reference_tool::Unavailable("bmptopnm");
    if (!noNetpbm) {
        const reference_tool::ToolPicture netpbm =
            NetpbmOf(reference_tool::RunTool("bmptopnm " + Quoted(host_tools::ToolPath(path))));
        ASSERT_TRUE(reference_tool::Given(netpbm));
        EXPECT_EQ(Difference(netpbm, want), "") << "netpbm";
    }
    if (magickHere.missing || noNetpbm)
        GTEST_SKIP() << magickHere.missing.value_or("") << " " << noNetpbm.value_or("");
}

// Widths of every padding, and heights of one row and more.
INSTANTIATE_TEST_SUITE_P(Sizes, SaverRoundTrip,
                         testing::Values(std::pair{1, 1}, std::pair{2, 3}, std::pair{3, 2},
                                         std::pair{4, 1}, std::pair{5, 7}, std::pair{127, 64}),
                         [](const testing::TestParamInfo<std::pair<int, int>>& size) {
                             return std::to_string(size.param.first) + "x" +
                                    std::to_string(size.param.second);
                         });

TEST(Saver, ReplacesAnEarlierFileKeepingItsPermissions) {
    Scratch dir;
    const std::string path = dir / "Scenara.bmp";
    BitmapSaver saver;
    saver.SavePicture(Varied(3, 3), path);
#ifndef _WIN32  // POSIX permission bits
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
#endif
    saver.SavePicture(Varied(8, 2), path);
    const Picture back = PictureFileLoader(picture::LinkedCodecs()).LoadPicture(path);
    EXPECT_EQ(back.width, 8);
    EXPECT_EQ(back.height, 2);
#ifndef _WIN32
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
#endif
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"Scenara.bmp"});
}

#ifndef _WIN32  // POSIX permission bits and umask
TEST(Saver, ANewFileTakesTheUsualPermissions) {
    Scratch dir;
    const mode_t old = ::umask(022);
    BitmapSaver().SavePicture(Varied(2, 2), dir / "Scenara.bmp");
    ::umask(old);
    struct stat st;
    ASSERT_EQ(::stat((dir / "Scenara.bmp").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}
#endif

#ifndef _WIN32  // POSIX permissions, locks and the XDG cache
// Sets an environment variable (or unsets it, for nullptr) for the object's lifetime.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~ScopedEnv() { old_ ? ::setenv(name_.c_str(), old_->c_str(), 1) : ::unsetenv(name_.c_str()); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> old_;
};

// The permissions a save gives "Scenara.bmp", from what stood at its name before: the file's own
// bits without setuid, setgid and sticky, and for a link (replaced, never followed) or nothing,
// those of a new file by the umask.
struct ModeCase {
    const char* before;  // "file", "link" (to a file of `mode`) or "none"
    mode_t mode;
    mode_t after;
};

class SaverModes : public testing::TestWithParam<ModeCase> {};

TEST_P(SaverModes, ComeFromTheReplacedFileOrTheUmaskNeverALinksTarget) {
    const ModeCase c = GetParam();
    Scratch dir;
    const std::string path = dir / "Scenara.bmp";
    const std::string target = dir / "elsewhere";
    std::ofstream(target) << "the link's target";
    ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
    if (std::string(c.before) == "file") {
        BitmapSaver().SavePicture(Varied(2, 2), path);
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    } else if (std::string(c.before) == "link") {
        ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    }
    const mode_t old = ::umask(022);
    BitmapSaver().SavePicture(Varied(3, 2), path);
    ::umask(old);
    struct stat st;
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, c.after);
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode) << "the link's target was touched";
    EXPECT_EQ(ReadBytes(target).size(), 17u);
}

INSTANTIATE_TEST_SUITE_P(Cases, SaverModes,
                         testing::Values(ModeCase{"link", 04777, 0644},
                                         ModeCase{"link", 0600, 0644},
                                         ModeCase{"file", 04755, 0755},
                                         ModeCase{"file", 02775, 0775},
                                         ModeCase{"file", 01666, 0666},
                                         ModeCase{"file", 0600, 0600}, ModeCase{"none", 0, 0644}));

// What a save that ended without cleaning up (killed, or its system crashed) left: a hidden
// ".Scenara.bmp.XXXXXX". The next save removes those, and only those: not a temporary file that
// a running save still holds (its lock), not another file's, nor anything else of that form.
TEST(Saver, RemovesTheTemporaryFilesOfEndedSavesBeforeItWrites) {
    Scratch dir;
    for (const char* name : {".Scenara.bmp.a1B2c3", ".Scenara.bmp.ZZZZZZ", ".Scenara.bmp.held00",
                             ".Scenara.bmp.toolong", ".Scenara.bmp.ab", ".Scenara.bmp.a-b_c.",
                             ".Other.bmp.a1B2c3", "Scenara.bmp.a1B2c3", "holiday.jpg"})
        std::ofstream(dir / name) << "left";
    ASSERT_EQ(::symlink((dir / "holiday.jpg").c_str(), (dir / ".Scenara.bmp.link00").c_str()), 0);
    const int held = ::open((dir / ".Scenara.bmp.held00").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    BitmapSaver().SavePicture(Varied(2, 2), dir / "Scenara.bmp");
    ::close(held);

    EXPECT_EQ(dir.Names(), (std::vector<std::string>{
                               ".Other.bmp.a1B2c3", ".Scenara.bmp.a-b_c.", ".Scenara.bmp.ab",
                               ".Scenara.bmp.held00", ".Scenara.bmp.link00", ".Scenara.bmp.toolong",
                               "Scenara.bmp", "Scenara.bmp.a1B2c3", "holiday.jpg"}));
    EXPECT_EQ(ReadBytes(dir / "holiday.jpg").size(), 4u);
}

// The stand-in for a folder that cannot be written: in the user's cache, one per folder, named
// after it, and the same for the same folder.
TEST(Saver, TheStandInIsOneFilePerFolderInTheUsersCache) {
    Scratch dir;
    const std::string cache = dir / "cache";
    const ScopedEnv env("XDG_CACHE_HOME", cache.c_str());
    BitmapSaver saver;
    const std::string a = saver.StandInPath("/media/cd/Holiday 2024/Scenara.bmp");
    EXPECT_EQ(a.rfind(cache + "/Scenara/Holiday_2024-", 0), 0u) << a;
    EXPECT_EQ(a.substr(a.size() - 4), ".bmp");
    EXPECT_EQ(a.size(), (cache + "/Scenara/Holiday_2024-").size() + 16 + 4);
    EXPECT_EQ(saver.StandInPath("/media/cd/Holiday 2024/Scenara.bmp"), a);
    EXPECT_NE(saver.StandInPath("/media/dvd/Holiday 2024/Scenara.bmp"), a);
    EXPECT_NE(saver.StandInPath("/media/cd/Holiday_2024/Scenara.bmp"), a);
    const std::string odd = saver.StandInPath("/x/.a'b;\n$(c)/Scenara.bmp");
    EXPECT_EQ(odd.find_first_of("'; $()\n", cache.size()), std::string::npos) << odd;
    struct stat st;
    ASSERT_EQ(::stat((cache + "/Scenara").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    saver.SavePicture(Varied(2, 2), a);
    EXPECT_EQ(PictureFileLoader(picture::LinkedCodecs()).LoadPicture(a).width, 2);

    const ScopedEnv noCache("XDG_CACHE_HOME", nullptr);
    const ScopedEnv home("HOME", (dir / "home").c_str());
    EXPECT_EQ(saver.StandInPath("/a/Scenara.bmp").rfind(dir / "home/.cache/Scenara/a-", 0), 0u);
}

#endif

TEST(Saver, SavesAPictureLoadedFromItsOwnTarget) {
    Scratch dir;
    const std::string path = dir / "Scenara.bmp";
    BitmapSaver saver;
    saver.SavePicture(Varied(9, 4), path);
    const Bytes first = ReadBytes(path);
    saver.SavePicture(PictureFileLoader(picture::LinkedCodecs()).LoadPicture(path), path);
    EXPECT_EQ(ReadBytes(path), first);
}

// What a watcher of the saver saw, each call with what the target held at that moment.
class WatchLog final : public SaveWatcher {
  public:
    struct Call {
        std::string what;  // "saving" or "saved" / "failed"
        std::string path;
        const Picture* picture = nullptr;
        bool pixelsAtHand = false;  // during Saving: the picture's pixels as given
        Bytes target;               // the file at `path` then (empty: none)
    };
    std::vector<Call> calls;
    const Picture* given = nullptr;

    void Saving(const Picture& picture, const std::string& path) override {
        calls.push_back({"saving", path, &picture, picture.pixels == given->pixels, Read(path)});
    }
    void Saved(const std::string& path, bool whole) override {
        calls.push_back({whole ? "saved" : "failed", path, nullptr, false, Read(path)});
    }

  private:
    static Bytes Read(const std::string& path) {
        return std::filesystem::is_regular_file(path) ? ReadBytes(path) : Bytes{};
    }
};

TEST(Saver, AWatcherHearsOfEachSaveBeforeItsFileAndOfItsEndOnceTheFileIsWhole) {
    Scratch dir;
    const std::string path = dir / "Scenara.bmp";
    BitmapSaver().SavePicture(Varied(3, 3), path);
    const Bytes earlier = ReadBytes(path);
    const Picture picture = Varied(7, 5);
    WatchLog log;
    log.given = &picture;
    BitmapSaver saver(&log);
    saver.SavePicture(picture, path);
    const Bytes saved = ReadBytes(path);
    ASSERT_NE(saved, earlier);
    ASSERT_EQ(log.calls.size(), 2u);
    EXPECT_EQ(log.calls[0].what, "saving");
    EXPECT_EQ(log.calls[0].path, path);
    EXPECT_EQ(log.calls[0].picture, &picture) << "the picture itself, not a copy";
    EXPECT_TRUE(log.calls[0].pixelsAtHand);
    EXPECT_EQ(log.calls[0].target, earlier) << "told only after the file was written";
    EXPECT_EQ(log.calls[1].what, "saved");
    EXPECT_EQ(log.calls[1].path, path);
    EXPECT_EQ(log.calls[1].target, saved) << "told before the file was whole";
}

TEST(Saver, AWatcherHearsOfAFailedSaveAndNothingOfARefusedPicture) {
    Scratch dir;
    const Picture picture = Varied(2, 2);
    WatchLog log;
    log.given = &picture;
    BitmapSaver saver(&log);
    const std::string gone = dir / "gone/Scenara.bmp";
    EXPECT_EQ(ErrorOf([&] { saver.SavePicture(picture, gone); }), err::PathFileAccess);
    ASSERT_EQ(log.calls.size(), 2u);
    EXPECT_EQ(log.calls[0].what, "saving");
    EXPECT_EQ(log.calls[1].what, "failed");
    EXPECT_EQ(log.calls[1].path, gone);

    log.calls.clear();
    EXPECT_EQ(ErrorOf([&] { saver.SavePicture(Picture{}, dir / "Scenara.bmp"); }),
              err::InvalidPropertyValue);
    EXPECT_TRUE(log.calls.empty());
}

TEST(Saver, APathWithoutAFolderIsRelativeToTheWorkingFolder) {
    Scratch dir;
    struct InFolder {
        std::filesystem::path old = std::filesystem::current_path();
        explicit InFolder(const std::string& folder) { std::filesystem::current_path(folder); }
        ~InFolder() { std::filesystem::current_path(old); }
    };
    {
        const InFolder in(dir.Path());
        EXPECT_EQ(ErrorOf([] { BitmapSaver().SavePicture(Varied(2, 2), "Scenara.bmp"); }), 0);
    }
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"Scenara.bmp"});
}

// --- Failures ---

#ifndef _WIN32  // fork(), as the failures that need a child of their own use it
// Runs `f` in a child process and gives back the text it returns ("" for success), or a note
// that the child died.
std::string InChild(const std::function<std::string()>& f) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        std::string text;
        try {
            text = f();
        } catch (const std::exception& e) {
            text = std::string("threw ") + e.what();
        }
        const ssize_t ignored = ::write(pipeFds[1], text.data(), text.size());
        (void)ignored;
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string text;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return "the child process died";
    return text;
}

#endif

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Saves an earlier Scenara.bmp in `folder`, runs `prepare`, then saves `next` over it (through
// `through`, else a BitmapSaver): the save must fail with `number` and leave the folder exactly
// as it was. "" when it does; "skip: ..." when `prepare` cannot set the failure up here.
std::string FailedSave(const std::string& folder, const Picture& next, int number,
                       const std::function<std::string()>& prepare = nullptr,
                       PictureSaver* through = nullptr) {
    const std::string target = folder + "/Scenara.bmp";
    BitmapSaver disk;
    disk.SavePicture(Varied(4, 4), target);
    PictureSaver& saver = through ? *through : disk;
    std::ofstream(folder + "/holiday.jpg") << "another file of the folder";
    const Bytes earlier = ReadBytes(target);
    const std::vector<std::string> before = Names(folder);
    if (prepare) {
        const std::string note = prepare();
        if (!note.empty())
            return note;
    }
    const int got = ErrorOf([&] { saver.SavePicture(next, target); });
    std::string result;
    if (got != number)
        result +=
            "failed with " + std::to_string(got) + ", wanted " + std::to_string(number) + "; ";
    if (ReadBytes(target) != earlier)
        result += "the earlier file changed; ";
    if (Names(folder) != before)
        result += "the folder's files changed; ";
    return result;
}

#ifndef _WIN32  // Linux mount namespaces and tmpfs
// A child's own mount namespace, so that its mounts are seen by nobody else and go with it.
std::string OwnMounts() {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return "skip: no mount namespace here";
    return "";
}

std::string MountTmpfs(const std::string& folder, const char* options) {
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options) != 0)
        return "skip: cannot mount a tmpfs here";
    return "";
}

#endif

TEST(SaverFailure, TheEmptyPictureWritesNothing) {
    Scratch dir;
    EXPECT_EQ(FailedSave(dir.Path(), Picture{}, err::InvalidPropertyValue), "");
    Picture inconsistent = MakePicture(4, 4, {0xFF000000});  // fewer pixels than its size says
    EXPECT_EQ(FailedSave(dir.Path(), inconsistent, err::InvalidPropertyValue), "");
    Scratch empty;
    EXPECT_EQ(ErrorOf([&] { BitmapSaver().SavePicture(Picture{}, empty / "Scenara.bmp"); }),
              err::InvalidPropertyValue);
    EXPECT_TRUE(empty.Names().empty());
}

TEST(SaverFailure, AMissingFolderIsAnAccessError) {
    Scratch dir;
    EXPECT_EQ(ErrorOf([&] { BitmapSaver().SavePicture(Varied(2, 2), dir / "gone/Scenara.bmp"); }),
              err::PathFileAccess);
    EXPECT_EQ(ErrorOf([&] { BitmapSaver().SavePicture(Varied(2, 2), dir.Path() + "/"); }),
              err::PathFileAccess);
    EXPECT_TRUE(dir.Names().empty());
}

TEST(SaverFailure, ATargetThatIsAFolderStays) {
    Scratch dir;
    std::filesystem::create_directory(dir / "Scenara.bmp");
    EXPECT_EQ(ErrorOf([&] { BitmapSaver().SavePicture(Varied(2, 2), dir / "Scenara.bmp"); }),
              err::PathFileAccess);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "Scenara.bmp"));
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"Scenara.bmp"});
}

#ifndef _WIN32  // rights dropped in a child, Linux mounts and a file size limit: POSIX alone
void ExpectOutcome(const std::string& outcome) {
    if (outcome.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << outcome.substr(6);
    EXPECT_EQ(outcome, "");
}

TEST(SaverFailure, AFolderWithoutTheRightToWrite) {
    Scratch dir;
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    ExpectOutcome(InChild([&] {
        return FailedSave(dir.Path(), Varied(8, 8), err::PathFileAccess, [&]() -> std::string {
            if (::geteuid() == 0 &&
                (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
                return "skip: cannot drop root's rights here";
            ::chmod(dir.Path().c_str(), 0555);  // for a run without root; root's folder stays
            return "";
        });
    }));
}

TEST(SaverFailure, AReadOnlyFileSystem) {
    Scratch dir;
    const std::string folder = dir / "medium";
    std::filesystem::create_directory(folder);
    ExpectOutcome(InChild([&]() -> std::string {
        for (const std::string& note : {OwnMounts(), MountTmpfs(folder, "size=1m")}) {
            if (!note.empty())
                return note;
        }
        return FailedSave(folder, Varied(8, 8), err::PathFileAccess, [&]() -> std::string {
            if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
                return "skip: cannot remount read-only";
            return "";
        });
    }));
}

TEST(SaverFailure, AFullFileSystem) {
    Scratch dir;
    const std::string folder = dir / "small";
    std::filesystem::create_directory(folder);
    ExpectOutcome(InChild([&]() -> std::string {
        for (const std::string& note : {OwnMounts(), MountTmpfs(folder, "size=64k")}) {
            if (!note.empty())
                return note;
        }
        return FailedSave(folder, Varied(200, 200), err::DiskFull);
    }));
}

TEST(SaverFailure, AFileSizeLimit) {
    Scratch dir;
    ExpectOutcome(InChild([&] {
        return FailedSave(dir.Path(), Varied(100, 100), err::DiskFull, []() -> std::string {
            ::signal(SIGXFSZ, SIG_IGN);  // write() then fails with EFBIG
            const rlimit limit{8192, 8192};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                return "skip: cannot limit the file size";
            return "";
        });
    }));
}

// A bitmap loaded with its rows left in its file is copied from it by the system where the two
// files share a file system, and read and written where they do not (a tmpfs here): the same
// bytes either way as the save of its pixels; into a file system too small, a full disk (61),
// the folder as it was.
TEST(SaverFailure, ABitmapLeftInItsFileCopiesToAnyFileSystemOrFailsWhole) {
    Scratch dir;
    const std::string source = dir / "rows.bmp";
    BitmapSaver saver;
    saver.SavePicture(Varied(400, 300), source);  // no padding: its rows are copied whole
    const std::string folder = dir / "other";
    std::filesystem::create_directory(folder);
    ExpectOutcome(InChild([&]() -> std::string {
        for (const std::string& note : {OwnMounts(), MountTmpfs(folder, "size=1m")}) {
            if (!note.empty())
                return note;
        }
        PictureFileLoader loader(picture::LinkedCodecs());
        loader.KeepBitmapRows(true);
        const Picture rows = loader.LoadPicture(source);
        if (!rows.RowsInItsFile())
            return "not left in its file";
        saver.SavePicture(rows, dir / "same.bmp");
        saver.SavePicture(rows, folder + "/Scenara.bmp");
        if (ReadBytes(dir / "same.bmp") != ReadBytes(source) ||
            ReadBytes(folder + "/Scenara.bmp") != ReadBytes(source))
            return "the copies differ from the file";
        if (::umount(folder.c_str()) != 0)
            return "cannot unmount";
        if (const std::string note = MountTmpfs(folder, "size=64k"); !note.empty())
            return note;
        return FailedSave(folder, rows, err::DiskFull);
    }));
}

#endif

// The wrapper handler tests use: a subclass fails the saves it chooses before they reach the disk.
class FailingForFolder : public test::ForwardingPictureSaver {
  public:
    FailingForFolder(PictureSaver& target, std::string folder)
        : ForwardingPictureSaver(target), folder_(std::move(folder)) {}
    void SavePicture(const Picture& picture, const std::string& path) override {
        if (path.rfind(folder_, 0) == 0)
            err::raise(err::DiskFull);
        ForwardingPictureSaver::SavePicture(picture, path);
    }

  private:
    std::string folder_;
};

TEST(SaverFailure, AForwardingWrapperFailsOnlyTheSavesItChooses) {
    Scratch full, other;
    BitmapSaver disk;
    FailingForFolder saver(disk, full.Path());
    EXPECT_EQ(FailedSave(full.Path(), Varied(3, 3), err::DiskFull, nullptr, &saver), "");
    saver.SavePicture(Varied(3, 3), other / "Scenara.bmp");
    EXPECT_EQ(PictureFileLoader(picture::LinkedCodecs()).LoadPicture(other / "Scenara.bmp").width,
              3);
}

TEST(SaverMemory, A24MegapixelSaveStreamsFromThePicture) {
    const Picture big = Varied(6000, 4000);
    Scratch dir;
    const auto peak = PeakGrowth([&] { BitmapSaver().SavePicture(big, dir / "Scenara.bmp"); });
    if (!peak)
        GTEST_SKIP() << "the peak resident size cannot be reset here";
    EXPECT_LT(*peak, 8 << 20) << "a few rows at a time, never the whole bitmap";
    EXPECT_EQ(std::filesystem::file_size(dir / "Scenara.bmp"), 54u + 6000u * 3 * 4000);
}

}  // namespace
}  // namespace scenara::picture_test
