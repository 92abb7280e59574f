/*
 * Keeps decoded engines in a list ordered by last use: a hit is spliced to the front, and the back
 * is dropped when room is needed.
 */
#include "web/DecodedFiles.h"

#include "engine/Solvane.h"

namespace lumlog::web {

// Defined here, where TSolvane is complete, because destroying the unique_ptrs needs the full
// type.
DecodedFiles::~DecodedFiles() = default;

TSolvane* DecodedFiles::Get(const std::string& key, const Loader& load, std::string& why) {
    for (auto it = items_.begin(); it != items_.end(); ++it)
        if (it->first == key) {
            // splice moves the node without copying, so a pointer handed out stays valid until its
            // entry is dropped.
            items_.splice(items_.begin(), items_, it);
            return items_.front().second.get();
        }
    // Room first, so that the memory of a dropped file is free before the next is decoded.
    while (items_.size() >= capacity_)
        items_.pop_back();
    // A failed load keeps nothing, though the entries evicted for it are already gone.
    std::unique_ptr<TSolvane> made = load(why);
    if (!made)
        return nullptr;
    items_.emplace_front(key, std::move(made));
    return items_.front().second.get();
}

void DecodedFiles::SetCapacity(size_t capacity) {
    capacity_ = capacity < 1 ? 1 : capacity;
    while (items_.size() > capacity_)
        items_.pop_back();
}

// With n at or above the capacity this empties the list.
void DecodedFiles::MakeRoom(size_t n) {
    while (!items_.empty() && items_.size() + n > capacity_)
        items_.pop_back();
}

bool DecodedFiles::Holds(const std::string& key) const {
    for (const auto& item : items_)
        if (item.first == key)
            return true;
    return false;
}

} // namespace lumlog::web
