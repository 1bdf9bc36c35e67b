#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace scenara {

// State that a front-end draws: whoever registered with Observe hears of every change.
class Observable {
  public:
    // Registers `f` to run after every change of the state.
    void Observe(std::function<void()> f) { observers_.push_back(std::move(f)); }

  protected:
    void Changed() {
        for (auto& f : observers_) f();
    }
    // Gives `field` the new `value`; a change is heard of, the same value is not.
    template <class T>
    void Set(T& field, const T& value) {
        if (field == value)
            return;
        field = value;
        Changed();
    }

  private:
    std::vector<std::function<void()>> observers_;
};

}  // namespace scenara
