/*
 * Starts a wallpaper change, with a picture drawn at random from the listed folders or with the
 * one clicked in lstFile. The draw counts the files of the folders, picks one index over them all,
 * then walks the folders again to find the one that holds it. Both ways hold a ChangeGuard on
 * changing_ and end in ApplySelectedPicture, which works on the selection left in lstFile.
 */
#include <cstdint>
#include <limits>

#include "app/FailurePolicy.h"
#include "app/FrmMain.h"
#include "platform/RuntimeError.h"

namespace scenara {
namespace {

// Marks a change under way; a change asked for meanwhile (from a message box's event loop) is
// not started.
class ChangeGuard {
  public:
    // entered_ is read from the flag before the body sets it. A nested guard therefore counts as
    // not entered, and its destructor leaves the flag for the outer guard to clear.
    explicit ChangeGuard(bool& flag) : flag_(flag), entered_(!flag) { flag_ = true; }
    ~ChangeGuard() {
        if (entered_)
            flag_ = false;
    }
    ChangeGuard(const ChangeGuard&) = delete;
    ChangeGuard& operator=(const ChangeGuard&) = delete;
    bool Entered() const { return entered_; }

  private:
    bool& flag_;
    bool entered_;
};

}  // namespace

void FrmMain::CmdChange_Click() {
    const ChangeGuard guard(changing_);
    if (!guard.Entered())
        return;
    // Counts are 64-bit: the folders together may hold far more than 32767 files.
    std::int64_t total = 0;
    int n = 0;
    DropFailure([&] { n = ListFolders.ListCount(); });

    for (int i = 0; i < n; ++i) {
        DropFailure([&] { lstFile.SetPath(ListFolders.List(i)); });
        total += lstFile.ListCount();
    }

    std::int64_t k = 0;
    DropFailure([&] {
        p_.random.Randomize();
        const double r = p_.random.Rnd();
        if (total > 0)
            k = static_cast<std::int64_t>(static_cast<double>(total) * r);
        if (k >= total)
            k = total > 0 ? total - 1 : 0;  // never for r below 1
    });

    std::int64_t sum = 0;
    std::int64_t base = 0;
    bool chosen = false;
    for (int i = 0; i < n && !chosen; ++i) {
        DropFailure([&] { lstFile.SetPath(ListFolders.List(i)); });
        base = sum;
        sum += lstFile.ListCount();
        // Folders of 3, 0 and 5 files with k = 3 give sums 3, 3 and 8: the third folder is chosen,
        // base is 3 and the position in it is 0. The strict comparison passes over empty folders.
        if (sum > k) {
            chosen = true;
            DropFailure([&] { lstDirectory.SetPath(ListFolders.List(i)); });
        }
    }

    const std::int64_t position = chosen ? k - base : k;
    DropFailure([&] {
        if (position > std::numeric_limits<int>::max())
            err::raise(err::InvalidIndex);
        lstFile.SetListIndex(static_cast<int>(position));
    });

    ApplySelectedPicture();
}

void FrmMain::CmdSelectChange_Click() {
    lstFile.SetEnabled(true);
    lstFile.SetVisible(true);
}

void FrmMain::lstFile_Click() {
    const ChangeGuard guard(changing_);
    if (!guard.Entered())
        return;
    DropFailure([&] { lstFile.SetEnabled(false); });
    DropFailure([&] { lstFile.SetVisible(false); });
    ApplySelectedPicture();
}

}  // namespace scenara
