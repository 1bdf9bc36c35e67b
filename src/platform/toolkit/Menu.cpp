/*
 * Finds a caption's access key and searches the menu tree by name, depth first.
 */
#include "platform/toolkit/Menu.h"

namespace scenara {

char MenuItem::AccessKey() const {
    // Stops one short, so a trailing ampersand marks nothing; "R&&D &x" gives 'x'.
    for (std::size_t i = 0; i + 1 < caption_.size(); ++i) {
        if (caption_[i] != '&')
            continue;
        if (caption_[i + 1] != '&')
            return caption_[i + 1];
        ++i;  // "&&" is a literal ampersand
    }
    return 0;
}

MenuItem* MenuItem::Find(const std::string& name) {
    if (Name() == name)
        return this;
    for (MenuItem* c : children_) {
        if (MenuItem* m = c->Find(name))
            return m;
    }
    return nullptr;
}

}  // namespace scenara
